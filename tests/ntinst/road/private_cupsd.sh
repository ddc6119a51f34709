# Sourced by the print road test and its benchmark (bash, root): a private
# cupsd laid out like a Debian one in a scratch folder of its own, started and
# stopped by our init script, and a copy of the program folder to install from.
#   road_scratch BASE: makes the scratch folder $s under BASE (under /tmp when
#     BASE is too deep for a socket address or closed to lp and nobody).
#   road_layout BIN: lays out $c (the scheduler's folder: etc/, lib/ as
#     ServerBin, spool/, initd/cups, ...) serving the socket $sock, names
#     $link (made by qvntinst) as the print-to-fax link folder of the backend,
#     the installer and the controller, and copies the programs of BIN to
#     $s/bin. Defines install_env and run_env (env commands for qvntinst and
#     for the offscreen qvntctl and qv) and client (a CUPS client on $sock);
#     qvntinst installs the controller into $ctl.
#   road_watching PID: true once the controller PID watches the link folder.
#   road_stop: stops the programs run from $s and the scheduler, removes $s.
road_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

road_scratch() {
  mkdir -p "$1"
  s=$(mktemp -d "$1/road-XXXXXX")
  chmod 0711 "$s"
  if [ $((${#s} + 24)) -ge 108 ] || ! runuser -u nobody -- test -x "$s"; then
    rmdir "$s"
    s=$(mktemp -d /tmp/qvroad-XXXXXX)
    chmod 0711 "$s"
  fi
  s=$(realpath "$s")
  c=$s/cups
  sock=$s/sock/cups.sock
  ctl="$s/lib dir/quorvafax" # root's copy of the controller, which sessions start
  link=$s/link
}

road_owned() { # road_owned FOLDER MODE [lp]
  mkdir -p "$1"
  [ "${3:-}" = lp ] && chgrp lp "$1"
  chmod "$2" "$1"
}

road_layout() {
  local bin=$1 d e
  for d in etc log lib lib/backend lib/notifier initd; do road_owned "$c/$d" 0755; done
  road_owned "$c/spool" 0710 lp
  road_owned "$c/spool/tmp" 01770 lp
  road_owned "$c/cache" 0770 lp
  road_owned "$c/run" 0770 lp
  road_owned "$s/sock" 0755
  serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
  # The installer writes into backend/ and notifier/: ours, never the system's.
  for e in "$serverbin"/*; do
    case $(basename "$e") in
    backend) ;;
    notifier) for n in "$e"/*; do ln -s "$n" "$c/lib/notifier/$(basename "$n")"; done ;;
    *) ln -s "$e" "$c/lib/$(basename "$e")" ;;
    esac
  done
  cat >"$c/etc/cups-files.conf" <<EOT
User lp
Group lp
SystemGroup root
PeerCred on
ServerRoot $c/etc
ServerBin $c/lib
RequestRoot $c/spool
TempDir $c/spool/tmp
CacheDir $c/cache
StateDir $c/run
AccessLog $c/log/access_log
ErrorLog $c/log/error_log
PageLog $c/log/page_log
Printcap $c/run/printcap
SetEnv QV_FAX_LINK_DIR $link
EOT
  # Debian's own cupsd.conf, served on our socket only, keeping job files.
  local conf=/usr/share/cups/cupsd.conf.default
  [ -r "$conf" ] || conf=/etc/cups/cupsd.conf
  {
    printf 'Listen %s\nBrowsing No\nWebInterface No\nLogLevel debug\n' "$sock"
    printf 'DirtyCleanInterval 0\nPreserveJobFiles Yes\n'
    grep -v -E '^\s*(Listen|Port|SSLListen|SSLPort|Browsing|BrowseLocalProtocols|WebInterface|LogLevel|IdleExitTimeout|DirtyCleanInterval|PreserveJobFiles)\b' \
      "$conf"
  } >"$c/etc/cupsd.conf"
  cp "$road_here/initd_cups.sh" "$c/initd/cups"
  chmod 0755 "$c/initd/cups"

  # The program folder, copied: the installer writes its marker beside itself.
  mkdir -p "$s/bin" "$s/win" "$s/app" "$s/ports" "$s/autostart" "$s/home" "$s/tmp" "$s/docs" \
    "$s/xdg"
  chmod 0755 "$s/bin" "$s/docs"
  chmod 0700 "$s/xdg"
  cp "$bin"/{qv,qvntctl,qvntinst,printfax,printfaxguard,QuorvaFAX.ppd} "$s/bin/"
  printf '[Modem]\nComPort=0\n' >"$s/app/QV.INI"

  local common=(HOME="$s/home" TMPDIR="$s/tmp" LC_ALL=C CUPS_SERVER="$sock" PATH="$PATH")
  install_env=(env -i "${common[@]}" CUPS_SERVERROOT="$c/etc" CUPS_SERVERBIN="$c/lib"
    QV_INITD="$c/initd" QV_WINDIR="$s/win/" QV_APPDIR="$s/app/" QV_AUTOSTART_DIR="$s/autostart/"
    QV_CONTROLLER_DIR="$ctl/" QV_FAX_LINK_DIR="$link")
  run_env=(env -i "${common[@]}" QT_QPA_PLATFORM=offscreen QV_FAX_LINK_DIR="$link"
    QV_WINDIR="$s/win/" QV_APPDIR="$s/app/" QV_PORTDIR="$s/ports/" XDG_RUNTIME_DIR="$s/xdg"
    QV_SCRIPTED_ANSWERS="$s/answers.txt")
}

client() { env CUPS_SERVER="$sock" LC_ALL=C "$@"; }

road_watching() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q 'anon_inode:inotify'; }

road_stop() {
  local exe pid
  [ -n "${s:-}" ] && [ -d "$s" ] || return 0
  # The controller, qv and whatever qv started run from our program folder.
  while read -r exe; do
    pid=${exe#/proc/}
    kill -TERM "${pid%/exe}" 2>/dev/null
  done < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$s/*" 2>/dev/null)
  [ -x "$c/initd/cups" ] && "$c/initd/cups" stop
  rm -rf "$s"
}
