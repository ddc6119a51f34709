#!/usr/bin/env bash
# run_fuzz.sh TARGET SEEDS OUT SECONDS: fuzzes TARGET for SECONDS from the committed
# seeds (read only); new inputs go to OUT/corpus, a crashing input to OUT/.
set -euo pipefail
target=$1 seeds=$2 out=$3 seconds=$4
rm -rf "$out/corpus" "$out/tmp"
mkdir -p "$out/corpus" "$out/tmp"
export TMPDIR="$out/tmp"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rc=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" "$seeds" || rc=$?
rm -rf "$out/tmp"
if [ $rc -ne 0 ]; then
  echo "fuzz target failed; inputs kept in $out:"
  ls "$out" | grep -v -E '^(corpus|tmp)$' || true
fi
exit $rc
