#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the suite but the real-time modem runs (label slow).
# Any report ends its program, so it fails its test. The last line counts the
# programs and tests that ran and failed.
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
junit="$PWD/build-asan/sanitize-results.xml"
rm -f "$junit"
rc=0
ctest --test-dir build-asan -LE slow -j"$jobs" --output-on-failure --timeout 900 \
  --output-junit "$junit" "$@" || rc=$?
# ctest names each case <program>.<suite>.<case>; a script test is a program of its own.
if [[ -f $junit ]]; then
  python3 - "$junit" <<'PY'
import sys
import xml.etree.ElementTree as ET
ran, failed = set(), set()
cases = bad = skipped = 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    skip = case.find("skipped")
    missing = skip is not None and "find executable" in skip.get("message", "")
    if case.get("status") == "disabled" or (skip is not None and not missing):
        skipped += 1
        continue
    program = case.get("name").split(".")[0]
    cases += 1
    ran.add(program)
    if case.get("status") != "run":  # failed, timed out or not found
        bad += 1
        failed.add(program)
print(f"sanitizer run: {len(ran)} programs, {cases} tests ({skipped} skipped); "
      f"failed: {len(failed)} programs, {bad} tests")
PY
fi
exit "$rc"
