#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed copy, as a user gets it:
#   check-install.sh prefix BUILD_DIR SOURCE_DIR   cmake --install --prefix P
#   check-install.sh deb    BUILD_DIR SOURCE_DIR   cpack -G DEB, dpkg-deb -I, dpkg -x
# Checks the layout (programs together in lib/tavik, entry points in bin),
# the desktop entries, metainfo, icons and manual pages, rips the sample CD
# with the installed tavik-rip, and starts the installed Tavik offscreen: it
# must find its data, and the installed rollen must run while it lives and
# end once it is gone. Exit 77 (skip) only where a tool is missing outside CI.
set -uo pipefail
mode=$1 build=$(cd "$2" && pwd) src=$(cd "$3" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
need() {  # tool...
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 && continue
    [ -n "${CI:-}" ] && fail "$t is missing"
    echo "SKIP: $t is missing"; exit 77
  done
}
need python3 ffprobe groff desktop-file-validate appstreamcli
[ "$mode" = deb ] && need cpack dpkg-deb dpkg-shlibdeps readelf ldconfig

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

case $mode in
  prefix)
    root=$tmp/P
    cmake --install "$build" --prefix "$root" >/dev/null || fail "cmake --install"
    ;;
  deb)
    cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
      { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
    deb=$(ls "$tmp"/pkg/tavik_*.deb 2>/dev/null | head -n 1)
    [ -f "$deb" ] || fail "no tavik_*.deb"
    info=$(dpkg-deb -I "$deb") || fail "dpkg-deb -I"
    echo "$info" | grep -E '^ (Package|Version|Architecture|Depends|Recommends):'
    depends=$(echo "$info" | sed -n 's/^ Depends: //p')
    root=$tmp/root
    mkdir -p "$root"
    dpkg -x "$deb" "$root" || fail "dpkg -x"
    # Every library the programs link comes from a package the Depends line
    # names (asked of readelf and dpkg, not of the build), and LAME, which
    # is loaded at run time, is named too.
    dep_names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    # Named, or pulled in by a named package (libtag1v5 -> libtag1v5-vanilla).
    has_dep() {
      grep -qxF "$1" <<<"$dep_names" && return 0
      for d in $dep_names; do
        dpkg-query -W -f='${Depends}\n' "$d" 2>/dev/null | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' |
          grep -qxF "$1" && return 0
      done
      return 1
    }
    has_dep libmp3lame0 || fail "Depends lacks libmp3lame0: $depends"
    for elf in "$root"/usr/lib/tavik/* "$root"/usr/bin/tavik-rip; do
      for so in $(readelf -d "$elf" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v so="$so" '$1 == so && /x86-64|64bit/ {print $NF; exit}')
        [ -n "$path" ] || path=$(ldconfig -p | awk -v so="$so" '$1 == so {print $NF; exit}')
        [ -n "$path" ] || fail "$so (needed by $(basename "$elf")) is not installed here"
        pkg=
        real=$(readlink -f "$path")
        for c in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
          pkg=$(dpkg -S "$c" 2>/dev/null | head -n 1 | cut -d: -f1)
          [ -n "$pkg" ] && break
        done
        [ -n "$pkg" ] || fail "no package holds $path"
        has_dep "$pkg" || fail "Depends lacks $pkg (for $so of $(basename "$elf")): $depends"
      done
    done
    # A package a distribution would take: a copyright file, a changelog,
    # and no error from lintian (where it is installed).
    [ -f "$root/usr/share/doc/tavik/copyright" ] || fail "no usr/share/doc/tavik/copyright"
    [ -f "$root/usr/share/doc/tavik/changelog.gz" ] || fail "no usr/share/doc/tavik/changelog.gz"
    grep -q "GPL-3.0+" "$root/usr/share/doc/tavik/copyright" || fail "the copyright file names no licence"
    if command -v lintian >/dev/null; then
      lintian --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1
      if grep -E '^E: ' "$tmp/lintian.log"; then fail "lintian reports errors"; fi
      grep -E '^[EW]: ' "$tmp/lintian.log" || true
    elif [ -n "${CI:-}" ]; then
      fail "lintian is not installed"
    else
      echo "lintian is not installed: the package is not checked by it"
    fi
    root=$root/usr
    ;;
  *) fail "mode is prefix or deb" ;;
esac

# ---- layout
for f in lib/tavik/Tavik lib/tavik/launcher lib/tavik/rollen lib/tavik/tavik-probe bin/tavik-rip; do
  [ -x "$root/$f" ] || fail "$f is not installed"
done
for link in tavik:Tavik tavik-launcher:launcher; do
  [ "$(readlink -f "$root/bin/${link%%:*}")" = "$(readlink -f "$root/lib/tavik/${link#*:}")" ] ||
    fail "bin/${link%%:*} does not lead to lib/tavik/${link#*:}"
done
for f in skui/main.ui skui/common.ui guide/welcome.gud misc/toa.eml bgfx/logo.hoo bgfx/kd.mp3; do
  [ -f "$root/share/tavik/$f" ] || fail "share/tavik/$f is missing"
done
# Nothing in bin/ but the three entry points: no generic names there.
names=$(cd "$root/bin" && ls | sort | tr '\n' ' ')
[ "$names" = "tavik tavik-launcher tavik-rip " ] || fail "bin/ holds: $names"

# ---- desktop integration
for d in org.tavik.Tavik.desktop org.tavik.Tavik.Launcher.desktop; do
  desktop-file-validate "$root/share/applications/$d" || fail "desktop-file-validate $d"
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/share/applications/$d")
  [ -x "$root/bin/$exe" ] || fail "$d starts $exe, which is not in bin/"
done
appstreamcli validate --no-net "$root/share/metainfo/org.tavik.Tavik.metainfo.xml" || fail "appstreamcli validate"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/share/metainfo/org.tavik.Tavik.metainfo.xml" ||
  fail "the metainfo names no project_license"
for s in 16 22 24 32 48 64 128 256; do
  icon=$root/share/icons/hicolor/${s}x${s}/apps/org.tavik.Tavik.png
  [ -f "$icon" ] || fail "no ${s}x${s} icon"
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$icon")
  [ "$size" = "$s,$s" ] || fail "the ${s}x${s} icon is $size"
done
[ -f "$root/share/icons/hicolor/scalable/apps/org.tavik.Tavik.svg" ] || fail "no scalable icon"

# ---- manual pages: well-formed, and tavik-rip's says every option --help names
for page in tavik tavik-launcher tavik-rip; do
  m=$root/share/man/man1/$page.1.gz
  [ -f "$m" ] || fail "no manual page $page.1.gz"
  warnings=$(zcat "$m" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
text=$(zcat "$root/share/man/man1/tavik-rip.1.gz" | sed 's/\\-/-/g')
for opt in $("$root/bin/tavik-rip" --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
  grep -qF -- "$opt" <<<"$text" || fail "tavik-rip.1 lacks $opt"
done
# Tavik's page names exactly the switches the program knows.
switches=$(grep -oE 'kSwitch[A-Za-z0-9]+ = "[^"]+"' "$src/app/tavik_app.h" | sed 's/.*= "\(.*\)"/\1/' | sort)
[ -n "$switches" ] || fail "no switches found in app/tavik_app.h"
paged=$(zcat "$root/share/man/man1/tavik.1.gz" | sed -n 's/^\.B \\-\(.*\)$/-\1/p' | sort)
[ "$switches" = "$paged" ] || fail "tavik.1 switches '$paged' differ from the program's '$switches'"

# ---- the installed tavik-rip rips the sample CD
cue=$build/bin/samples/sample-cd.cue
if [ ! -f "$cue" ]; then
  cue=$tmp/sample-cd.cue
  python3 "$src/tools/make-cd-image.py" --content music "$cue" 6s 4s >/dev/null || fail "make-cd-image.py"
fi
"$root/bin/tavik-rip" cd "$cue" -t 1 -f ogg -o "$tmp/out" -q || fail "tavik-rip cd"
dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$tmp/out/Track 01.ogg") || fail "ffprobe"
python3 -c "import sys; sys.exit(0 if float('$dur') > 3 else 1)" || fail "Track 01.ogg lasts $dur s"

# ---- the installed Tavik finds its data; the installed rollen lives while it does
export XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
(cd "$tmp" && exec "$root/bin/tavik") >"$tmp/tavik.log" 2>&1 &
tavik=$!
pids+=("$tavik")
for _ in $(seq 100); do [ -f "$XDG_RUNTIME_DIR/tavik.lock" ] && break; sleep 0.1; done
[ -f "$XDG_RUNTIME_DIR/tavik.lock" ] || { cat "$tmp/tavik.log"; fail "Tavik took no instance lock"; }
sleep 1
kill -0 "$tavik" 2>/dev/null || { cat "$tmp/tavik.log"; fail "the installed Tavik ended"; }
[ "$(readlink -f /proc/$tavik/cwd)" = "$(readlink -f "$root/share/tavik")" ] ||
  fail "Tavik runs in $(readlink -f /proc/$tavik/cwd), not in its data folder"
grep -q "no data folder" "$tmp/tavik.log" && fail "Tavik found no data folder"
exe_dir=$(dirname "$(readlink -f /proc/$tavik/exe)")
[ -x "$exe_dir/rollen" ] || fail "no rollen beside the running Tavik ($exe_dir)"

(cd "$root/share/tavik" && exec "$exe_dir/rollen" zulbg) >"$tmp/rollen.log" 2>&1 &
rollen=$!
pids+=("$rollen")
sleep 1.5
kill -0 "$rollen" 2>/dev/null || { cat "$tmp/rollen.log"; fail "rollen ended while Tavik runs"; }
kill -9 "$tavik"
for _ in $(seq 30); do kill -0 "$rollen" 2>/dev/null || break; sleep 0.1; done
kill -0 "$rollen" 2>/dev/null && fail "rollen still runs 3 s after Tavik ended"
wait "$rollen"; status=$?
[ "$status" -eq 0 ] || { cat "$tmp/rollen.log"; fail "rollen ended with status $status"; }
echo "installed copy ($mode) works"
