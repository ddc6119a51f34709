#!/usr/bin/env bash
# print_road_bench.sh [BIN]: pages per second of the whole print road against
# Ghostscript's own fax device, run by hand as root after a build (BIN defaults
# to build/bin of this checkout).
#
# On a private cupsd set up by qvntinst (as the road test does; the machine's
# scheduler is never touched), a 100-page dense PDF made from
# bench/data/dense_page.ps is printed with lp, and the time from lp to the job
# completed (the QFF handed to the controller) is measured; then Ghostscript's
# tiffg3 device renders the same PDF at the same resolution. Prints both and
# "print road vs Ghostscript fax device: ratio N.NN" (road pages per second
# over Ghostscript's); the goal is 0.5 or more.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/bin}" && pwd)
pages=100
queue=QuorvaFAX_Printer_Driver
[ "$(id -u)" = 0 ] || {
  echo "print_road_bench.sh needs root (a private cupsd)" >&2
  exit 1
}

. "$here/../tests/ntinst/road/private_cupsd.sh"
road_scratch "${TMPDIR:-/tmp}"
trap road_stop EXIT
trap 'exit 1' INT TERM
road_layout "$bin"
"$c/initd/cups" start || {
  echo "the private cupsd does not start" >&2
  exit 1
}
"${install_env[@]}" "$s/bin/qvntinst" >"$s/install.log" 2>&1 || {
  cat "$s/install.log" >&2
  exit 1
}

# The document: the dense page, 100 times.
docs=()
for _ in $(seq "$pages"); do docs+=("$here/data/dense_page.ps"); done
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$s/docs/dense.pdf" \
  "${docs[@]}" || exit 1
chmod 0644 "$s/docs/dense.pdf"

# The controller answers one job and does not switch to qv.
printf 'job\tok\t1\tBench\tBench\nno\n' >"$s/answers.txt"
"${run_env[@]}" "$s/bin/qvntctl" >"$s/qvntctl.log" 2>&1 &
ctlpid=$!
for _ in $(seq 300); do
  road_watching "$ctlpid" && break
  sleep 0.1
done

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }'; }
begin=$(now)
id=$(client lp -d "$queue" "$s/docs/dense.pdf" | sed -n "s/.*$queue-\([0-9]*\).*/\1/p")
for _ in $(seq 12000); do # at most 10 minutes
  [ -n "$(client lpstat -W completed -o "$queue" | awk -v j="$queue-$id" '$1 == j')" ] && break
  sleep 0.05
done
road=$(since "$begin")
qff=$(ls "$s/app/SEND/"*.QFF 2>/dev/null | head -1)
[ -n "$qff" ] || {
  echo "the job ended without a fax:" >&2
  tail -n 20 "$c/log/error_log" >&2
  exit 1
}

begin=$(now)
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffg3 -r204x196 -sPAPERSIZE=a4 -dFIXEDMEDIA \
  -dFitPage -o "$s/gs.tif" "$s/docs/dense.pdf" || exit 1
ghost=$(since "$begin")

awk -v n="$pages" -v road="$road" -v ghost="$ghost" 'BEGIN {
  printf "print road: %d pages in %.2f s, %.1f pages/s\n", n, road, n / road
  printf "Ghostscript tiffg3: %d pages in %.2f s, %.1f pages/s\n", n, ghost, n / ghost
  printf "print road vs Ghostscript fax device: ratio %.2f\n", ghost / road
}'
