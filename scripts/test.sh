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
# The real-time modem runs mostly wait on the line, so a small machine still
# runs six tests at a time.
jobs=$(nproc)
[ "$jobs" -lt 6 ] && jobs=6
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600
