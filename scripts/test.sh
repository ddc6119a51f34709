#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh scripts/packages.txt scripts/packages-test.txt
# Every tracked C++ file keeps the repository's format.
bash scripts/check-format.sh
# Cache hits across checkouts in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# The real-time modem runs (label slow) mostly wait on the line: up to six of
# them run at once in "line" slots of their own, beside one quick test per
# processor.
lines=6
jobs=$(($(nproc) + lines))
spec="$PWD/build/test-lines.json" # ctest reads it from inside build/
printf '{"version":{"major":1,"minor":0},"local":[{"line":[{"id":"calls","slots":%d}]}]}\n' \
  "$lines" >"$spec"
ctest --test-dir build -j"$jobs" --resource-spec-file "$spec" --output-on-failure --timeout 600
