#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy (the checks of .clang-tidy) over the engine: core,
# platform, disc, dvd, encode and pipeline, with the compile commands of a
# configured build (build/release unless given). Exits non-zero when a check
# finds something.
#   tools/tidy.sh [build folder] [files...]      JOBS=n sets the parallel runs (2)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
[[ $# -gt 0 ]] && shift
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy: no $build/compile_commands.json (configure the build first)" >&2
  exit 2
fi
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is not installed" >&2; exit 2; }
cd "$top"
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'core/*.cpp' 'platform/*.cpp' 'disc/*.cpp' 'dvd/*.cpp' 'encode/*.cpp' 'pipeline/*.cpp')
fi
out=$(mktemp -d)
if [[ -n ${TIDY_KEEP:-} ]]; then echo "tidy: reports in $out" >&2; else trap 'rm -rf "$out"' EXIT; fi
# One file per run, JOBS at a time, each into a report of its own. The
# compiler's own warnings are the compiler's business: a build made with
# warnings as errors would otherwise turn clang's warnings into findings.
printf '%s\n' "${files[@]}" |
  xargs -P "${JOBS:-2}" -I{} sh -c 'clang-tidy -p "$1" --quiet --extra-arg=-Wno-error "$2" > "$3/$(echo "$2" | tr / _).txt" 2>/dev/null || true' \
    _ "$build" {} "$out"
# Each finding once (a header's finding shows up in every file including it).
# Paths are shown from the top folder, also for headers found through a
# layer's include root (build/.../layers/<library>/<folder>/...).
findings=$(cat "$out"/*.txt | grep -E '^[^ ].*: (warning|error): ' |
  sed -E "s@^$top/@@; s@^[^:]*/layers/[^/]+/@@" | sort -u || true)
if [[ -n $findings ]]; then
  printf '%s\n' "$findings"
  echo "tidy: $(printf '%s\n' "$findings" | wc -l) finding(s) in ${#files[@]} file(s)"
  exit 1
fi
echo "tidy: clean (${#files[@]} files)"
