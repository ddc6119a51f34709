#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the suite but the real-time modem runs (label slow).
# Any report ends its program, so it fails its test.
#   bash scripts/test-sanitize.sh [extra ctest arguments, e.g. -R xbase_]
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs="${QV_JOBS:-$(nproc)}"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=address
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitize-lsan.supp"
# A few tests open windows on an X server of their own; the rest run offscreen.
ctest --test-dir build-asan -LE slow -j"$jobs" --output-on-failure --timeout 900 "$@"
