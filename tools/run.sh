#!/usr/bin/env bash
# Installs what is needed, builds the programs, and runs the main job.
# Usage: tools/run.sh [SOURCE ...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$JOBS"

echo
echo "Built into build/release/bin:"
ls -1 build/release/bin 2>/dev/null || true
echo "The engine library and its tests are built; the programs arrive with the next steps."
