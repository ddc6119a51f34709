#!/usr/bin/env bash
# Starts qv under Xvfb on a fixture program folder holding an outgoing fax (a
# one-page cover and a two-page body) and a received one, opens the viewer on
# the outgoing fax with Ctrl+V and saves a screenshot of the screen; with a
# second name, clicks the viewer's Print button and saves the "Print" dialog too.
#   tools/screenshot-viewer-window.sh [out.png [print-dialog.png]]
#   (default: build/screenshot-viewer-window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot-viewer-window.png}"
printout="${2:-}"
qfftool="${QV_QFFTOOL:-build/tools/qfftool}"
qv="${QV_BINARY:-build/app/qv}"
[ -x "$qv" ] && [ -x "$qfftool" ] ||
  { echo "build first: cmake --build build --target qv qfftool" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/win" "$work/ports"

# Tables in the dBASE layout the program reads; it makes the index files itself.
PYTHONPATH=tools python3 - "$work/app" <<'PY'
import sys
from fixture_tables import write_dbf
folder = sys.argv[1]

write_dbf(folder + '/QVOUT.DBF',
          [('SUBJECT', 'C', 50), ('DATESENT', 'D', 8), ('TIMESENT', 'C', 5),
           ('RECIPIENT', 'C', 35), ('PHONE', 'C', 25), ('LASTRESULT', 'C', 100),
           ('FAXDOC', 'C', 12), ('FAXCOVER', 'C', 12), ('NOTES', 'C', 50),
           ('CODES', 'C', 25), ('ARCHIVED', 'L', 1)],
          [('Quarterly figures', '', '', 'Ann Weber', '555-0101', '',
            'FAX00000.QFF', 'COV00000.QFF', '', '', 'F')])

write_dbf(folder + '/QVREC.DBF',
          [('DATEREC', 'D', 8), ('TIMEREC', 'C', 5), ('FROM', 'C', 20), ('PAGES', 'N', 2),
           ('FAXFILE', 'C', 12), ('NOTES', 'C', 60), ('ARCHIVED', 'L', 1)],
          [('20240310', '08:30', 'OFFICE FAX', 1, 'REC00000.QFF', '', 'F')])
PY
printf '[Modem]\nComPort=0\n' > "$work/app/QV.INI"

# Fax files made with the converter from text pages.
mkdir -p "$work/app/SEND" "$work/app/Receive"
page() { printf 'QuorvaFAX test fax\n\n%s\n\nLine two of the page.\n' "$1" > "$work/$2.txt"; }
page "COVER SHEET for Ann Weber" cover
page "Body page one" body1
page "Received page" rec
"$qfftool" convert --type text "$work/cover.txt" "$work/app/SEND/COV00000.QFF" >/dev/null
{ cat "$work/body1.txt"; printf '\f'; page "Body page two" body2; cat "$work/body2.txt"; } \
  > "$work/body.txt"
"$qfftool" convert --type text "$work/body.txt" "$work/app/SEND/FAX00000.QFF" >/dev/null
"$qfftool" convert --type text "$work/rec.txt" "$work/app/Receive/REC00000.QFF" >/dev/null

export QV_APPDIR="$work/app/" QV_WINDIR="$work/win/" QV_PORTDIR="$work/ports/"
# A printer for the print buttons: jobs would become PDF files here.
export QV_PRINT_TO_PDF="$work/pdf"
export LC_ALL=C
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep 3
  # No window manager: a click on the list gives the window the keyboard.
  xdotool mousemove 512 318 click 1 sleep 0.5 key ctrl+v || true
  sleep 2
  import -window root "$2"
  if [ -n "$3" ]; then
    # The Print button is the sixth of the row at the bottom of the viewer.
    viewer="$(xdotool search --name "^Fax Viewer$" | head -1)"
    eval "$(xdotool getwindowgeometry --shell "$viewer")"
    xdotool mousemove $((X + 234)) $((Y + HEIGHT - 23)) click 1 || true
    sleep 2
    import -window root "$3"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$qv" "$out" "$printout"
echo "$out${printout:+ $printout}"
