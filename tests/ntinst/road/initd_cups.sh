#!/usr/bin/env bash
# An init script for a private cupsd, copied to <folder>/initd/cups: the
# scheduler's configuration is <folder>/etc, its pid <folder>/run/cupsd.pid.
#   start: starts cupsd in a session of its own (a caller that ends its process
#          group keeps it) and waits until it answers (at most 10 s);
#   stop:  SIGTERM, at most 10 s, then SIGKILL;
#   status: 0 while it runs, 3 when stopped (LSB).
# Every call is logged to <folder>/initd/log.
set -u
here=$(cd "$(dirname "$0")" && pwd)
folder=$(dirname "$here")
pidfile=$folder/run/cupsd.pid
socket=$(awk '$1 == "Listen" { print $2; exit }' "$folder/etc/cupsd.conf")
echo "${1:-}" >>"$here/log"

running() {
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/sbin/cupsd ]
}

answers() { lpstat -h "$socket" -r 2>/dev/null | grep -q 'scheduler is running'; }

case "${1:-}" in
start)
  running && exit 0
  setsid /usr/sbin/cupsd -f -c "$folder/etc/cupsd.conf" -s "$folder/etc/cups-files.conf" \
    </dev/null >>"$folder/log/cupsd.out" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 100); do
    answers && exit 0
    running || exit 1 # it refused its configuration
    sleep 0.1
  done
  exit 1
  ;;
stop)
  if running; then
    pid=$(cat "$pidfile")
    kill -TERM "$pid"
    for _ in $(seq 100); do
      running || break
      sleep 0.1
    done
    running && kill -KILL "$pid"
  fi
  rm -f "$pidfile"
  exit 0
  ;;
status)
  running && exit 0
  exit 3
  ;;
*)
  echo "usage: cups start|stop|status" >&2
  exit 2
  ;;
esac
