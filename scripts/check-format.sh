#!/usr/bin/env bash
# Fails when a tracked C++ file (*.h, *.cpp) differs from what the repository's
# .clang-format makes of it, and names the files. Tables laid out by hand are
# fenced with "// clang-format off" / "// clang-format on".
# Fix a file with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/packages-test.txt)" >&2
  exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
git ls-files -z -- '*.h' '*.cpp' |
  xargs -0 -r -n 25 -P "$(nproc)" clang-format --dry-run -Werror 2>"$log" || status=$?
if [ "$status" -ne 0 ]; then
  files=$(grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$log" | cut -d: -f1 | sort -u || true)
  if [ -z "$files" ]; then
    cat "$log" >&2
  else
    echo "check-format: not formatted with .clang-format:" >&2
    printf '  %s\n' $files >&2
  fi
  exit 1
fi
echo "check-format: $(git ls-files -- '*.h' '*.cpp' | wc -l) files formatted"
