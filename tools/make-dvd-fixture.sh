#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make-dvd-fixture.sh - makes a small DVD-Video folder with ffmpeg and dvdauthor.
#
# Usage: tools/make-dvd-fixture.sh [options] OUTPUT_FOLDER
#
# Writes OUTPUT_FOLDER/VIDEO_TS (VIDEO_TS.IFO, VTS_nn_0.IFO, VTS_nn_1.VOB...).
# OUTPUT_FOLDER must not hold a VIDEO_TS folder yet. Every title carries the
# same picture (352x288 PAL MPEG-2, 25 fps, 0.4 s VOBUs) and one AC-3 stream
# per -a option whose channels carry sine tones.
#
# Options:
#   -d SECONDS   length of every title in whole seconds (default 8)
#   -c N         chapters per title (default 4); chapter k starts at
#                k x (SECONDS / N) seconds, whole seconds; dvdauthor moves a
#                mark back to the 0.4 s unit it falls in, so marks at even
#                seconds are exact
#   -g SECONDS   each title lasts SECONDS longer than the one authored before
#                it (default 0): title k (counted over the whole disc from 1)
#                lasts -d + (k - 1) x SECONDS, its chapters placed over its
#                own length as -c says
#   -t N         titles per title set (default 1)
#   -s N         title sets (default 1)
#   -f HZ        tone step per title: every tone of title k (counted over the
#                whole disc from 1) is raised by (k - 1) x HZ (default 0)
#   -p PATTERN   picture: black (default, smallest and fastest), testsrc,
#                smptebars
#   -a SPEC      an audio stream; repeat for more streams. The streams of
#                each format are numbered from 0 in the order given: AC-3
#                stream n is sub-stream 0x80+n, DTS 0x88+n, LPCM 0xA0+n.
#                Without -a the disc gets one 5.1 AC-3 stream. SPEC is
#                LAYOUT[:key=value...]:
#                  LAYOUT        mono, stereo, 2.1, 3.0, 4.0, quad, 5.0, 5.1
#                                (ffmpeg channel layouts; 5.1 = FL FR FC LFE
#                                BL BR, that is L R C LFE Ls Rs)
#                  tones=F1/F2/...  tone per channel in the layout's order,
#                                Hz; 0 = silence (default 500, 600, 700, ...,
#                                with 80 Hz on an LFE channel)
#                  amp=A         tone amplitude, full scale 1 (default 0.5)
#                  rate=HZ       48000 (default), 44100 or 32000; dvdauthor
#                                still writes 48 kHz into the IFO
#                  bitrate=K     kbit/s (default 448 above two channels,
#                                else 192)
#                  cmix=L        centre mix level 0.707, 0.595 or 0.5
#                  smix=L        surround mix level 0.707, 0.5 or 0
#                  dsur=on       mark a stereo stream as Dolby Surround
#                  lang=xx       two-letter language code for the IFO
#                  codec=C       ac3 (default), lpcm (16-bit big-endian
#                                samples; 48000 Hz only, at most 2 channels
#                                in ffmpeg's DVD muxer) or dts (ffmpeg's
#                                experimental encoder; 48000 Hz). For an
#                                LPCM stream the samples authored go to
#                                OUTPUT_FOLDER/pcm/titleT_streamS.raw as
#                                interleaved 16-bit little-endian.
#                  bits=B        LPCM sample size: 16 (default) or 24
#                                (ffmpeg's pcm_dvd); the authored samples
#                                of a 24-bit stream are written as 24-bit
#                                little-endian.
#                                ffmpeg numbers each format's streams from
#                                0 in the VOB (the first LPCM stream is 0xA0
#                                wherever it stands); dvdauthor writes those
#                                numbers into the title's audio table, while
#                                lsdvd numbers streams by their place
#   -o ORDER     the player's title order, as a comma list of the titles in
#                the order authored (counted over the disc from 1, as for
#                -f): -o 3,1,2 makes the third authored title the player's
#                title 1. dvdauthor numbers titles in title-set order; this
#                rewrites the title search table of VIDEO_TS.IFO and .BUP
#                afterwards (default: authored order)
#   -m           a title menu in the video manager with one button per title
#                (rows from the top, button k plays title k); the disc still
#                starts with title 1. Needs spumux (Debian package dvdauthor).
#   -r           a root menu in every title set: a dark green still with one
#                button per title of the set (button k plays the set's title
#                k). Needs spumux.
#   -k           keep the intermediate files (in OUTPUT_FOLDER/work)
#   -h           this help
#
# Examples:
#   tools/make-dvd-fixture.sh out/disc                       # 8 s, 4 chapters, 5.1
#   tools/make-dvd-fixture.sh -d 4 -c 2 -a stereo -a mono:lang=de out/two
#   tools/make-dvd-fixture.sh -t 2 -s 2 -f 100 -a 5.1:tones=500/600/700/80/900/1000 out/sets
#   tools/make-dvd-fixture.sh -d 2 -c 1 -s 3 -f 200 -a stereo -o 3,1,2 out/reordered
#
# A 4-chapter 8-second 5.1 disc takes about a second and 600 KiB.
# Needs ffmpeg and dvdauthor (Debian packages ffmpeg, dvdauthor).
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }
die() { echo "make-dvd-fixture: $*" >&2; exit 2; }

seconds=8
chapters=4
titles=1
titlesets=1
tonestep=0
grow=0
pattern=black
keep=0
audio=()
order=""
menu=0
rootmenu=0

while getopts "d:c:g:t:s:f:p:a:o:kmrh" opt; do
  case $opt in
    d) seconds=$OPTARG ;;
    c) chapters=$OPTARG ;;
    g) grow=$OPTARG ;;
    t) titles=$OPTARG ;;
    s) titlesets=$OPTARG ;;
    f) tonestep=$OPTARG ;;
    p) pattern=$OPTARG ;;
    a) audio+=("$OPTARG") ;;
    o) order=$OPTARG ;;
    k) keep=1 ;;
    m) menu=1 ;;
    r) rootmenu=1 ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { usage >&2; exit 2; }
out=$1

isint() { [[ $1 =~ ^[0-9]+$ ]]; }
isint "$seconds" && [ "$seconds" -ge 1 ] || die "-d wants whole seconds >= 1"
isint "$chapters" && [ "$chapters" -ge 1 ] && [ "$chapters" -le "$seconds" ] || die "-c wants 1..SECONDS chapters"
isint "$grow" || die "-g wants whole seconds"
isint "$titles" && [ "$titles" -ge 1 ] && [ "$titles" -le 99 ] || die "-t wants 1..99"
isint "$titlesets" && [ "$titlesets" -ge 1 ] && [ "$titlesets" -le 99 ] || die "-s wants 1..99"
[[ $tonestep =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "-f wants a frequency in Hz"
case $pattern in
  black) video="color=c=black:size=352x288:rate=25" ;;
  testsrc|smptebars) video="$pattern=size=352x288:rate=25" ;;
  *) die "unknown picture pattern $pattern" ;;
esac
[ ${#audio[@]} -gt 0 ] || audio=("5.1")
[ ${#audio[@]} -le 8 ] || die "at most 8 audio streams"
command -v ffmpeg >/dev/null || die "ffmpeg is not installed"
command -v dvdauthor >/dev/null || die "dvdauthor is not installed"
[ ! -e "$out/VIDEO_TS" ] || die "$out/VIDEO_TS exists already"
case $out in *[\"\<\>\&]*) die "the output folder's name may not hold \" < > &" ;; esac

channels_of() {
  case $1 in
    mono) echo "1 -" ;;
    stereo) echo "2 -" ;;
    2.1) echo "3 2" ;;
    3.0) echo "3 -" ;;
    4.0|quad) echo "4 -" ;;
    5.0) echo "5 -" ;;
    5.1) echo "6 3" ;;
    *) return 1 ;;
  esac
}

mkdir -p "$out"
work="$out/work"
rm -rf "$work"
mkdir -p "$work"
[ "$keep" = 1 ] || trap 'rm -rf "$work"' EXIT

# Parse the audio specs once: layout, tones, amplitude, rate, codec options.
declare -a a_layout a_count a_tones a_amp a_rate a_opts a_lang a_codec a_bits
i=0
for spec in "${audio[@]}"; do
  IFS=: read -r -a parts <<<"$spec"
  layout=${parts[0]}
  read -r count lfe < <(channels_of "$layout") || die "unknown layout $layout"
  tones=() amp=0.5 rate=48000 bitrate="" opts="" lang="" codec=ac3 bits=16
  for kv in "${parts[@]:1}"; do
    key=${kv%%=*} value=${kv#*=}
    case $key in
      tones) IFS=/ read -r -a tones <<<"$value" ;;
      amp) amp=$value ;;
      rate) rate=$value ;;
      bitrate) bitrate=$value ;;
      cmix) opts+=" -center_mixlev:a:$i $value" ;;
      smix) opts+=" -surround_mixlev:a:$i $value" ;;
      dsur) opts+=" -dsur_mode:a:$i $value" ;;
      lang) [[ $value =~ ^[a-z][a-z]$ ]] || die "lang wants two lower-case letters"; lang=$value ;;
      bits) case $value in 16|24) bits=$value ;; *) die "bits must be 16 or 24" ;; esac ;;
      codec) case $value in ac3|lpcm|dts) codec=$value ;; *) die "codec must be ac3, lpcm or dts" ;; esac ;;
      *) die "unknown audio key $key" ;;
    esac
  done
  case $rate in 48000|44100|32000) ;; *) die "rate must be 48000, 44100 or 32000" ;; esac
  [[ $amp =~ ^[0-9]*\.?[0-9]+$ ]] || die "amp wants a number"
  if [ ${#tones[@]} -eq 0 ]; then
    for ((c = 0; c < count; c++)); do
      if [ "$lfe" != - ] && [ "$c" -eq "$lfe" ]; then tones+=(80); else tones+=($((500 + 100 * c))); fi
    done
  fi
  [ ${#tones[@]} -eq "$count" ] || die "$layout needs $count tones"
  for f in "${tones[@]}"; do [[ $f =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "bad tone $f"; done
  [ -n "$bitrate" ] || { [ "$count" -gt 2 ] && bitrate=448 || bitrate=192; }
  isint "$bitrate" || die "bitrate wants kbit/s"
  case $codec in
    lpcm)
      [ "$rate" = 48000 ] || die "an LPCM stream must be 48000 Hz"
      [ "$count" -le 2 ] || die "an LPCM stream has at most 2 channels here"
      if [ "$bits" = 24 ]; then opts="-c:a:$i pcm_dvd -sample_fmt:a:$i s32"; else opts="-c:a:$i pcm_s16be"; fi ;;
    dts)
      [ "$rate" = 48000 ] || die "a DTS stream must be 48000 Hz"
      opts="-c:a:$i dca -b:a:$i 768k" ;;
    *) opts="-c:a:$i ac3 -b:a:$i ${bitrate}k$opts" ;;
  esac
  a_layout[i]=$layout a_count[i]=$count a_tones[i]="${tones[*]}" a_amp[i]=$amp a_rate[i]=$rate
  a_opts[i]=$opts a_lang[i]=$lang a_codec[i]=$codec a_bits[i]=$bits
  i=$((i + 1))
done

# The chapter marks of a title lasting $1 seconds.
chapter_marks() {
  local step=$(($1 / chapters)) marks=0 k
  for ((k = 1; k < chapters; k++)); do marks+=",$((k * step))"; done
  echo "$marks"
}

# One program stream per title.
make_title() {  # file, title number
  local file=$1 number=$2 length=$((seconds + ($2 - 1) * grow))
  local args=(-f lavfi -i "$video:duration=$length") maps=(-map 0:v) codec=() s
  for ((s = 0; s < ${#audio[@]}; s++)); do
    local exprs="" f shifted
    for f in ${a_tones[s]}; do
      shifted=$(awk -v f="$f" -v k="$number" -v d="$tonestep" 'BEGIN { print (f == 0) ? 0 : f + (k - 1) * d }')
      exprs+="${exprs:+|}${a_amp[s]}*sin(2*PI*$shifted*t)"
    done
    args+=(-f lavfi -i "aevalsrc=exprs=$exprs:c=${a_layout[s]}:s=${a_rate[s]}:d=$length")
    if [ "${a_codec[s]}" = lpcm ]; then
      mkdir -p "$out/pcm"
      ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
        -i "aevalsrc=exprs=$exprs:c=${a_layout[s]}:s=${a_rate[s]}:d=$length" \
        -f "s${a_bits[s]}le" -c:a "pcm_s${a_bits[s]}le" "$out/pcm/title${number}_stream$s.raw"
    fi
    maps+=(-map "$((s + 1)):a")
    # shellcheck disable=SC2206
    codec+=(${a_opts[s]})
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y "${args[@]}" "${maps[@]}" \
    -c:v mpeg2video -aspect 4:3 -b:v 100k -g 10 -bf 0 \
    "${codec[@]}" -strict -2 \
    -f dvd -muxrate 10080000 -packetsize 2048 "$file"
}

# A menu still (name colour buttons): a picture of one colour whose buttons,
# one per row, are drawn into a highlight picture that spumux turns into the
# menu's buttons; writes $work/name_sp.mpg.
make_menu() {
  local name=$1 colour=$2 count=$3 boxes="" k log
  command -v spumux >/dev/null || die "spumux is not installed"
  for ((k = 0; k < count; k++)); do
    boxes+="${boxes:+,}drawbox=x=240:y=$((80 + k * 100)):w=240:h=60:color=red@1.0:t=fill"
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=0x00000000:size=720x576,format=rgba" \
    -vf "$boxes,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(gt(r(X,Y),128),255,0)'" -frames:v 1 "$work/${name}_hl.png"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=$colour:size=720x576:rate=25:duration=1" \
    -f lavfi -i "anullsrc=r=48000:cl=stereo" -t 1 -c:v mpeg2video -aspect 4:3 -b:v 500k -c:a ac3 -b:a 192k \
    -f dvd "$work/$name.mpg"
  cat >"$work/${name}_spumux.xml" <<SPU
<subpictures><stream><spu start="00:00:00.00" force="yes" highlight="$work/${name}_hl.png"
 select="$work/${name}_hl.png" autooutline="infer" outlinewidth="10" autoorder="rows" /></stream></subpictures>
SPU
  if ! log=$(VIDEO_FORMAT=PAL spumux -s 0 "$work/${name}_spumux.xml" <"$work/$name.mpg" 2>&1 >"$work/${name}_sp.mpg"); then
    echo "$log" >&2
    die "spumux failed"
  fi
}

# The title menu (-m): navy, one button per title of the disc.
vmgm="  <vmgm />"
if [ "$menu" = 1 ]; then
  total=$((titles * titlesets))
  make_menu menu navy "$total"
  vmgm="  <vmgm><fpc>jump title 1;</fpc><menus><pgc entry=\"title\"><vob file=\"$work/menu_sp.mpg\" pause=\"inf\" />"
  for ((k = 1; k <= total; k++)); do vmgm+="<button name=\"$k\">jump title $k;</button>"; done
  vmgm+="</pgc></menus></vmgm>"
fi
# The root menus (-r): dark green, one button per title of the set.
vtsm=""
if [ "$rootmenu" = 1 ]; then
  make_menu root darkgreen "$titles"
  vtsm="<menus><pgc entry=\"root\"><vob file=\"$work/root_sp.mpg\" pause=\"inf\" />"
  for ((k = 1; k <= titles; k++)); do vtsm+="<button name=\"$k\">jump title $k;</button>"; done
  vtsm+="</pgc></menus>"
fi

xml="$work/dvd.xml"
{
  echo "<dvdauthor dest=\"$out\">"
  echo "$vmgm"
  number=1
  for ((ts = 1; ts <= titlesets; ts++)); do
    echo "  <titleset>$vtsm<titles>"
    for ((s = 0; s < ${#audio[@]}; s++)); do
      format=${a_codec[s]/lpcm/pcm}
      if [ -n "${a_lang[s]}" ]; then echo "    <audio format=\"$format\" lang=\"${a_lang[s]}\" />";
      else echo "    <audio format=\"$format\" />"; fi
    done
    for ((t = 1; t <= titles; t++)); do
      file="$work/title$number.mpg"
      make_title "$file" "$number"
      echo "    <pgc><vob file=\"$file\" chapters=\"$(chapter_marks $((seconds + (number - 1) * grow)))\" /></pgc>"
      number=$((number + 1))
    done
    echo "  </titles></titleset>"
  done
  echo "</dvdauthor>"
} >"$xml"

if ! log=$(VIDEO_FORMAT=PAL dvdauthor -x "$xml" 2>&1); then
  echo "$log" >&2
  die "dvdauthor failed"
fi
[ -f "$out/VIDEO_TS/VTS_01_0.IFO" ] || die "dvdauthor wrote no title set"

# -o: the player's title order. Each title search entry of VIDEO_TS.IFO
# (table sector at 0xC4; count at 0, entries of 12 bytes from 8) names a
# title set and the title within it, so reordering the entries renumbers the
# titles without touching the title sets. The .BUP copy gets the same.
if [ -n "$order" ]; then
  python3 - "$out/VIDEO_TS" "$order" "$((titles * titlesets))" <<'PY' || die "cannot reorder the titles"
import sys
folder, order, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
try:
    wanted = [int(x) for x in order.split(",")]
except ValueError:
    sys.exit("-o wants a comma list of title numbers")
if sorted(wanted) != list(range(1, total + 1)):
    sys.exit("-o wants each of the titles 1..%d once" % total)
for name in ("VIDEO_TS.IFO", "VIDEO_TS.BUP"):
    path = folder + "/" + name
    data = bytearray(open(path, "rb").read())
    table = int.from_bytes(data[0xC4:0xC8], "big") * 2048
    count = int.from_bytes(data[table:table + 2], "big")
    if count != total:
        sys.exit("%s lists %d titles, not %d" % (name, count, total))
    entries = [bytes(data[table + 8 + 12 * i:table + 20 + 12 * i]) for i in range(count)]
    for i, authored in enumerate(wanted):
        data[table + 8 + 12 * i:table + 20 + 12 * i] = entries[authored - 1]
    open(path, "wb").write(data)
PY
fi
