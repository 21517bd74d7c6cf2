// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>

#include "cli/options.h"

namespace tavik::cli {
namespace {

// Opens the full help text; CommandUsage writes its own "Usage:" line instead. Each section string
// ends with a newline, and UsageText adds one more "\n" between sections to make the blank line.
const char kSynopsis[] =
    "Usage: tavik-rip COMMAND [OPTION]... [SOURCE]\n"
    "Take the audio off audio CDs and video DVDs as MP3, Ogg Vorbis, WAV, FLAC or\n"
    "Opus files.\n";

// Lists the commands by the names the command line takes. The per-command texts in CommandUsage
// expand on each of them, and any command value not in that switch gets the full text.
const char kCommands[] =
    "Commands:\n"
    "  drives [SOURCE]...   list the optical drives, and the images or folders named,\n"
    "                       with the kind of disc in each\n"
    "  toc SOURCE           list the tracks of an audio CD\n"
    "  titles SOURCE        list the titles, chapters and audio streams of a DVD\n"
    "  cd SOURCE            rip tracks of an audio CD\n"
    "  dvd SOURCE           extract the audio of clips of a DVD\n"
    "  verify-log FILE      check that a rip log is as the rip wrote it (exit 0)\n"
    "                       or was edited (exit 1)\n"
    "  help                 show this text\n"
    "\n"
    "A SOURCE is an optical drive (/dev/sr0), a CD image (.cue or other image\n"
    "libcdio opens), a DVD image (.iso) or a folder holding VIDEO_TS.\n";

// Shared by the full text and by both the cd and dvd help, so a change here shows in all three.
// The %albumartist%, %n and similar fields are plain characters in this string, so it must be
// printed as data (fputs, or "%s"), never used as a printf format.
const char kOutputOptions[] =
    "Output:\n"
    "  -o, --out DIR          output folder, created if needed (default: ./output)\n"
    "  -f, --format FORMAT    mp3, ogg, wav, flac or opus (default: mp3)\n"
    "  -q, --quiet            print nothing but errors\n"
    "      --overwrite        replace files that already hold an item's name (only\n"
    "                         with complete items; a stopped or partial one never\n"
    "                         replaces a file)\n"
    "      --no-overwrite     keep existing files: a new file whose name is taken gets\n"
    "                         the first free name, \"Track 01 (2).mp3\" (the default)\n"
    "      --replaygain       measure each file's loudness and write ReplayGain tags\n"
    "                         (track and album; R128 gains in Opus) after the job\n"
    "                         (MP3, Ogg, FLAC, Opus); --no-replaygain (the default)\n"
    "      --name-pattern PATTERN  name the files by their tags, in folders made inside\n"
    "                         the output folder: %albumartist%/%album%/%track% - %title%\n"
    "                         (fields %track% %title% %artist% %albumartist% %album%\n"
    "                         %year% %genre%, for clips also %title_no% %chapter%;\n"
    "                         \"\" = the default names \"Track 01\", \"DVD Clip 01\")\n"
    "      --dry-run          print the names of the files the job would write, and\n"
    "                         write nothing (no audio is read)\n"
    "      --lookup           cd: look the disc up in MusicBrainz and fetch its cover\n"
    "                         from the Cover Art Archive (over the network); the first\n"
    "                         release found fills the tags, the others are printed;\n"
    "                         tags given below still win\n"
    "      --no-lookup        no online lookup (the default: tavik-rip goes online only\n"
    "                         with --lookup, whatever the program's options say)\n"
    "      --defaults         ignore the settings saved by the Tavik program's options\n"
    "                         (~/.config/tavik/tavik.conf, or $XDG_CONFIG_HOME/tavik/);\n"
    "                         without it they apply, and the options below override them\n"
    "\n"
    "Tags (every item; \"%n\" in a text becomes the item number; UTF-8 text):\n"
    "      --tag-title TEXT   title (in the cd command also --title)\n"
    "      --artist TEXT      artist\n"
    "      --album TEXT       album\n"
    "      --year TEXT        year, as text (\"2004\", \"2004/05\", \"1999-12-31\")\n"
    "      --genre GENRE      genre name (\"Rock\"), number 0..147, or none\n"
    "      --comment TEXT     comment\n"
    "      --track N          track number 0..255 (default: the item's own number)\n"
    "      --cover FILE       a JPEG or PNG picture embedded in every file as its\n"
    "                         front cover (instead of a cover found by --lookup)\n"
    "      --cover-file       also write the cover picture as \"cover.jpg\" (\"cover.png\"\n"
    "                         for a PNG) into every folder that received files;\n"
    "                         --no-cover-file (the default)\n";

// Always placed last before kFooter and joined to it with no separator. This section ends with
// "\n" and kFooter begins with "\n", which makes the blank line between them. The ranges and
// defaults here are only text; the option parser does its own checking.
const char kEncoderOptions[] =
    "MP3:\n"
    "      --mp3-rate HZ        32000, 44100 or 48000 (default 44100)\n"
    "      --mp3-channels MODE  mono, stereo or joint (default stereo)\n"
    "      --mp3-bitrate KBPS   32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
    "                           (default 128)\n"
    "      --mp3-preset NAME    Normal, Low, High, Voice, R3mix, \"Very high\" (default),\n"
    "                           Standard, \"Fast standard\", Extreme, \"Fast extreme\",\n"
    "                           Insane, ABR, CBR, Phone, SW, AM, FM, \"Voice (new)\",\n"
    "                           Radio, Tape, HiFi, CD, Studio (or its number 0..22)\n"
    "      --mp3-vbr Q          variable bit rate, quality 0 (high) .. 9 (low)\n"
    "      --mp3-vbr-max KBPS   highest variable bit rate (default 192)\n"
    "      --mp3-nonlinear      most thorough psychoacoustic model\n"
    "Ogg Vorbis:\n"
    "      --ogg-quality Q      variable bit rate, quality step 0..20 (default 2)\n"
    "      --ogg-burst N:MIN:MAX  burstable bit rate in kbps (128 160 192 256 350),\n"
    "                           MIN <= N <= MAX\n"
    "      --ogg-bitrate KBPS   constant bit rate: 128, 160, 192, 256 or 350\n"
    "      --ogg-rate HZ        32000, 44100 or 48000 (default 44100)\n"
    "      --ogg-channels MODE  mono, stereo or 5.1 (default stereo)\n"
    "FLAC (the source's exact samples):\n"
    "      --flac-level N       compression level 0 (fastest) .. 8 (smallest) (default 5)\n"
    "      --no-flac-verify     do not decode every frame again while encoding to\n"
    "                           check it (faster; --flac-verify: check, the default)\n"
    "Opus (48,000 Hz stereo):\n"
    "      --opus-bitrate KBPS  6..510 (default 160)\n"
    "      --opus-mode MODE     vbr (default), cvbr (constrained) or cbr\n"
    "WAV:\n"
    "      --wav-rate HZ        32000, 44100 or 48000 (default 44100)\n"
    "      --wav-channels MODE  mono or stereo (default stereo)\n"
    "      --wav-bits BITS      8 or 16 (default 16)\n";

// Appears only in the full text and the cd help, after kOutputOptions. The continuation lines are
// indented to the description column by hand, so a longer option name means re-aligning its lines.
const char kCdOptions[] =
    "Audio CD:\n"
    "  -t, --tracks LIST      tracks to rip, e.g. 1,3,5-7 (default: every audio track)\n"
    "      --jitter MODE      jitter correction: always, never (default) or on-error\n"
    "      --offset N         the drive's read offset in samples, -3000..3000 (default\n"
    "                         0): each track is read N samples later on the disc\n"
    "                         (earlier when negative), into the neighbouring tracks;\n"
    "                         only before the disc's start and from its lead-out on\n"
    "                         are the samples zeros\n"
    "      --encoders N       tracks encoded at the same time, 1..8; 0 (default):\n"
    "                         one per processor core, at most 4; 1: one after\n"
    "                         another (WAV tracks and --single-file always are)\n"
    "      --test-and-copy    read every track twice; a track whose two reads differ\n"
    "                         is reported \"suspicious: test and copy differ\" and is\n"
    "                         partial (doubles the reading time; --no-test-and-copy)\n"
    "      --log, --no-log    write (default) or leave out the rip log \"ALBUM.log\"\n"
    "                         (\"Tavik rip.log\" without an album): drive, read mode,\n"
    "                         table of contents with the disc ids, and per track its\n"
    "                         CRCs, AccurateRip v1/v2 sums, lost frames and outcome,\n"
    "                         sealed by a SHA-256 that verify-log checks\n"
    "      --cue, --no-cue    write or leave out (default) a CUE sheet \"ALBUM.cue\"\n"
    "                         beside the files: one FILE per track file, INDEX 00\n"
    "                         where the disc has a pregap, titles, performers and\n"
    "                         the pre-emphasis and copy flags\n"
    "      --accuraterip      after the rip, look every track up in the AccurateRip\n"
    "                         database (online; the entry is kept a week in\n"
    "                         ~/.cache/tavik/accuraterip): \"accurately ripped\n"
    "                         (confidence N, v1|v2)\", \"not accurate\" or \"not in the\n"
    "                         database\", in the log and the summary line; a\n"
    "                         database out of reach is one line, never a failed\n"
    "                         rip (--no-accuraterip: no check, the default)\n"
    "      --single-file      rip the chosen tracks one after the other into one\n"
    "                         file \"ALBUM.wav\" (44.1 kHz 16-bit stereo as on the\n"
    "                         disc, whatever the format); with --cue its sheet has\n"
    "                         one FILE (--no-single-file: one file per track)\n";

// Appears only in the full text and the dvd help. Its heading lines are text, not options, and
// carry no indent. The --chapters line states the per-job file limit that PrepareDvdItems enforces
// with kMaxItems, so the two must agree.
const char kDvdOptions[] =
    "DVD clips (times as seconds or h:mm:ss of the title's time, to the\n"
    "millisecond: 62.25 or 1:02.25):\n"
    "      --title T          DVD title of the clip; starts a new clip\n"
    "      --chapter C        chapter the clip starts in (default 1)\n"
    "      --from TIME        begin of the clip (default: the chapter's start)\n"
    "      --to TIME          end of the clip (default: the chapter's end)\n"
    "      --clip T,C,FROM[,TO]  one clip in one option; repeatable\n"
    "      --chapters all|C|C1-C2  one file per chapter of the title, named\n"
    "                         \"Title TT - Chapter CC\"; joined they are the whole\n"
    "                         title, sample for sample (at most 32 files a job)\n"
    "      --whole-title      the whole title as one file, \"Title TT\"\n"
    "DVD clips are written as 16-bit stereo (LPCM to WAV: as the stream is) at\n"
    "48,000 Hz or the --dvd-rate: the --mp3-rate, --mp3-channels, --ogg-rate,\n"
    "--ogg-channels and --wav-* options are refused.\n"
    "  -f ac3 / -f dts        the stream's own frames copied unchanged into .ac3 / .dts\n"
    "                         (whole frames: the cut rounds outward to frame edges)\n"
    "      --dvd-rate HZ      48000 (default) or 44100 (for audio CDs; libsoxr's very\n"
    "                         high quality; LPCM then mixed to stereo as well)\n"
    "      --keep-all-channels  WAV: every channel of the stream (5.1 as six\n"
    "                         channels, standard WAV order), no downmix, no gains\n"
    "      --downmix          the stereo mix (default)\n"
    "DVD decoding:\n"
    "      --stream ID        audio sub-stream auto (default), 0x80..0x87 (AC-3),\n"
    "                         0x88..0x8f (DTS) or 0xa0..0xa7 (LPCM: to WAV unchanged)\n"
    "      --normal-gain N    1..100 (default 95)\n"
    "      --inverse-squared-gain N  1..500 (default 205)\n"
    "      --center-level N   1..900 (default 95)\n"
    "      --rear-level N     1..900 (default 105)\n"
    "      --lfe-level N      1..900 (default 100)\n"
    "      --no-center, --no-rear, --no-lfe  leave that channel out of the mix\n";

// Begins with its own "\n", so every join puts it straight after the previous section. The exit
// status table is text only; the codes themselves are returned elsewhere and must be kept in step
// with this list.
const char kFooter[] =
    "\n"
    "Files are written under a temporary name (\"Track 01.mp3.XXXXXX.partial\")\n"
    "and get their name only when the item is complete, or stopped with some\n"
    "audio: a failed item leaves an earlier file of that name as it was.\n"
    "Ctrl-C, SIGTERM, SIGHUP and a closed output pipe stop the job like the Stop\n"
    "button: the files written so far stay valid.\n"
    "\n"
    "Exit status:\n"
    "  0    every item complete\n"
    "  1    an item failed (no file; the summary says why) or is partial (audio\n"
    "       that could not be read is missing; it never replaces an existing file)\n"
    "  2    usage error\n"
    "  3    the source or the output folder cannot be used\n"
    "  128+N  stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE)\n";

}  // namespace

std::string UsageText() {
  // The sections come in this order: synopsis, commands, output, CD, DVD, encoders, footer, with a
  // "\n" between each pair except encoders and footer. The expression starts from
  // std::string(kSynopsis) because two char arrays cannot be added with +.
  return std::string(kSynopsis) + "\n" + kCommands + "\n" + kOutputOptions + "\n" + kCdOptions + "\n" +
         kDvdOptions + "\n" + kEncoderOptions + kFooter;
}

std::string CommandUsage(Command command) {
  // Gives the help text for one command. The list commands and verify-log get short stand-alone
  // texts. The cd and dvd texts repeat the shared sections after their own lead lines, in the same
  // order as the full text but leaving out the sections for the other disc kind.
  switch (command) {
    case Command::kDrives:
      // Names the drives command's listing and the disc kinds it reports.
      return "Usage: tavik-rip drives [SOURCE]...\n"
             "List the optical drives of this machine and the images or folders named,\n"
             "with the kind of disc each holds (DVD, Audio CD or empty).\n";
    // Names the four columns PrintToc prints.
    case Command::kToc:
      return "Usage: tavik-rip toc SOURCE\n"
             "List the tracks of the audio CD in SOURCE: number, start, length, kind.\n";
    case Command::kTitles:
      // Describes what PrintTitles prints for each title.
      return "Usage: tavik-rip titles SOURCE\n"
             "List the titles of the DVD in SOURCE with their chapters (start, length)\n"
             "and audio streams (sub-stream id, format, channels, language).\n";
    case Command::kCd:
      // The lead is a string literal, so the std::string around kOutputOptions is what turns the
      // whole chain into string concatenation. Then come output, CD, encoder and footer sections,
      // without kDvdOptions.
      return "Usage: tavik-rip cd SOURCE [OPTION]...\n"
             "Rip tracks of the audio CD in SOURCE into the output folder as\n"
             "\"Track NN.mp3\" (or .ogg, .wav).\n\n" +
             std::string(kOutputOptions) + "\n" + kCdOptions + "\n" + kEncoderOptions + kFooter;
    case Command::kVerifyLog:
      // States the exit codes for verify-log, including the failure cases.
      return "Usage: tavik-rip verify-log FILE\n"
             "Check the SHA-256 on the last line of a rip log against the text above it.\n"
             "Exit status 0 when the log is as the rip wrote it, 1 when it was edited,\n"
             "has no checksum line or cannot be read.\n";
    case Command::kDvd:
      // Built the same way as the cd text, with kDvdOptions in place of kCdOptions.
      return "Usage: tavik-rip dvd SOURCE --title T --chapter C [--from TIME] [--to TIME]... [OPTION]...\n"
             "Extract the audio of clips of the DVD in SOURCE into the output folder as\n"
             "\"DVD Clip NN.mp3\" (or .ogg, .wav): decoded, mixed down to stereo, 48,000 Hz.\n\n" +
             std::string(kOutputOptions) + "\n" + kDvdOptions + "\n" + kEncoderOptions + kFooter;
    default:
      // Any command not named above gets the full text.
      return UsageText();
  }
}

}  // namespace tavik::cli
