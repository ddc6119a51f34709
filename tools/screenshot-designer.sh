#!/usr/bin/env bash
# Starts the cover sheet template designer under Xvfb on a fresh program folder
# with the ready template QV0001 open, turns the grid on, opens Quick tips and
# saves a screenshot of the screen.
#   tools/screenshot-designer.sh [out.png]  (default: build/screenshot-designer.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot-designer.png}"
qvcover="${QV_QVCOVER:-build/tools/qvcover}"
[ -x "$qvcover" ] || { echo "build first: cmake --build build --target qvcover" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/Covers" "$work/win" "$work/ports"
cp resources/covers/QV0001.* "$work/app/Covers/"
printf '[Modem]\nComPort=0\n' > "$work/app/QV.INI"

export QV_APPDIR="$work/app/" QV_WINDIR="$work/win/" QV_PORTDIR="$work/ports/"
export LC_ALL=C
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" design "$2" & pid=$!
  sleep 3
  # No window manager: buttons are found from the window origin. The grid
  # toggle sits in the tool bar, Quick tips in the button bar.
  id=$(xdotool search --name "Cover Sheet Template Designer" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 367)) $((Y + 40)) click 1 || true
  sleep 0.5
  xdotool mousemove $((X + 460)) $((Y + HEIGHT - 24)) click 1 || true
  sleep 1.5
  import -window root "$3"
  # Quick tips first, then the designer by its Exit button: it must end by itself.
  xdotool search --name "Quick Tips" windowunmap 2>/dev/null || true
  xdotool mousemove $((X + 552)) $((Y + HEIGHT - 24)) click 1 || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the designer did not exit" >&2; kill "$pid"; exit 1
  fi
  wait "$pid"
' _ "$qvcover" "$work/app/Covers/QV0001.FCS" "$out"
echo "$out"
