#!/usr/bin/env bash
# Starts qv under Xvfb on a fixture program folder (a few outgoing faxes, one of
# them archived, and a few received ones) and saves a screenshot of the screen.
#   tools/screenshot-main.sh [out.png]      (default: build/screenshot-main.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot-main.png}"
qv="${QV_BINARY:-build/app/qv}"
[ -x "$qv" ] || { echo "build qv first: cmake --build build --target qv" >&2; exit 1; }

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
          [('Quarterly figures', '20240311', '09:15', 'Ann Weber', '555-0101', 'Sent OK',
            'FAX00000.QFF', 'COV00000.QFF', 'Second copy', 'ACC-7', 'F'),
           ('Offer for the spring fair', '20240308', '16:42', 'Bram Hollis', '555-0199',
            'Sent OK', 'FAX00001.QFF', '', '', '', 'T'),
           ('Delivery note', '', '', 'Cleo Marsh', '555-0123', 'No answer', '',
            'COV00001.QFF', 'Try again Monday', 'SHIP', 'F')])

write_dbf(folder + '/QVREC.DBF',
          [('DATEREC', 'D', 8), ('TIMEREC', 'C', 5), ('FROM', 'C', 20), ('PAGES', 'N', 2),
           ('FAXFILE', 'C', 12), ('NOTES', 'C', 60), ('ARCHIVED', 'L', 1)],
          [('20240312', '11:02', '+44 20 7946 0000', 3, 'REC00000.QFF', 'Order 4711', 'F'),
           ('20240310', '08:30', 'OFFICE FAX', 1, 'REC00001.QFF', '', 'F')])
PY
printf '[Modem]\nComPort=0\n' > "$work/app/QV.INI"

export QV_APPDIR="$work/app/" QV_WINDIR="$work/win/" QV_PORTDIR="$work/ports/"
export LC_ALL=C
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$1" & pid=$!
  sleep 3
  import -window root "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$qv" "$out"
echo "$out"
