#!/usr/bin/env bash
# Shows a QFF file in the fax viewer under Xvfb and saves a screenshot of the screen.
#   tools/screenshot-viewer.sh FILE [out.png]     (default: build/screenshot-viewer.png)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FILE.QFF [out.png]" >&2; exit 2; }
fax="$(realpath "$1")"
cd "$(dirname "$0")/.."
out="$(realpath -m "${2:-build/screenshot-viewer.png}")"
tool="${QFFTOOL:-build/tools/qfftool}"
[ -x "$tool" ] || { echo "build qfftool first: cmake --build build --target qfftool" >&2; exit 1; }

unset QT_QPA_PLATFORM
export LC_ALL=C
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" view "$2" & pid=$!
  trap "kill $pid 2>/dev/null || true" EXIT
  timeout 60 xdotool search --sync --onlyvisible --name "^$(basename "$2")\$" >/dev/null
  sleep 0.5
  import -window root "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$tool" "$fax" "$out"
echo "$out"
