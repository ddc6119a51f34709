#!/usr/bin/env bash
# print_road.sh BIN ROAD_TOOL: the whole print-to-fax road on a private cupsd.
# qvntinst, run from a copy of the program folder BIN, installs the fax queue
# into a scheduler laid out in the test's own folder and started by an init
# script of ours ($QV_INITD), so the machine's scheduler is never touched; then
# a PDF, a text file and a LibreOffice Writer document printed to the queue
# become rows of QVOUT.DBF whose pages match Ghostscript's rendering of the
# spooled documents. Bad documents, other users and installer faults follow.
# Needs root (cupsd, the lp and nobody users); exits 77 (skipped) without.
set -uo pipefail
bin=$(cd "$1" && pwd)
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
queue=QuorvaFAX_Printer_Driver

skip() {
  echo "SKIP: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "the road needs root"
for p in /usr/sbin/cupsd lpadmin lpstat lp cupsfilter cupsdisable soffice dbfdump gs runuser; do
  command -v "$p" >/dev/null || skip "$p is missing"
done
getent passwd lp >/dev/null && getent passwd nobody >/dev/null || skip "no lp or nobody user"
for f in qv qvntctl qvntinst printfax printfaxguard QuorvaFAX.ppd; do
  [ -e "$bin/$f" ] || skip "$bin/$f is missing (build the target qv_program_folder)"
done

. "$here/road/private_cupsd.sh"
road_scratch "${QV_TEST_ROOT:-$(dirname "$bin")/test-tmp}"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() { # check TEXT COMMAND...: a failure when the command fails
  local what=$1
  shift
  "$@" || fail "$what"
}

cleanup() {
  if [ "$failures" -ne 0 ]; then
    echo "--- scheduler error log (last 60 lines)"
    tail -n 60 "$c/log/error_log" 2>/dev/null
    for f in "$s"/*.log; do
      [ -e "$f" ] || continue
      echo "--- $f"
      tail -n 30 "$f"
    done
  fi
  road_stop
}
trap cleanup EXIT
trap 'exit 1' INT TERM

step() { echo "== ${SECONDS}s: $*"; }
step "laying out a private cupsd in $s"
road_layout "$bin"
as_nobody() { runuser -u nobody -- env CUPS_SERVER="$sock" LC_ALL=C "$@"; }

# The machine's own CUPS files, to prove them untouched.
system_cups() {
  for f in /etc/cups/cupsd.conf /etc/cups/printers.conf /etc/cups/cups-files.conf; do
    [ -e "$f" ] && sha256sum "$f"
  done
  ls -la "$serverbin/backend" "$serverbin/notifier" 2>/dev/null
}
system_before=$(system_cups)

"$c/initd/cups" start || {
  fail "the private cupsd does not start"
  exit 1
}

# --- Installation. ------------------------------------------------------------
step "installing"
"${install_env[@]}" "$s/bin/qvntinst" >"$s/install1.log" 2>&1
rc=$?
[ "$rc" = 0 ] || {
  fail "qvntinst exited $rc"
  exit 1
}
check "the machine's CUPS files changed" [ "$system_before" = "$(system_cups)" ]
# The init log: our own start, then the installer's stop and start.
check "the init script saw no stop followed by a start" \
  awk '/^stop$/ { stopped = 1 } stopped && /^start$/ { started = 1 } END { exit !started }' \
  "$c/initd/log"
check "the backend differs from the build's" cmp -s "$s/bin/printfax" "$c/lib/backend/printfax"
check "the backend is not root 0755" [ "$(stat -c '%u %a' "$c/lib/backend/printfax")" = "0 755" ]
check "the guard differs from the build's" cmp -s "$s/bin/printfaxguard" \
  "$c/lib/notifier/printfaxguard"
check "the guard is not root 0755" [ "$(stat -c '%u %a' "$c/lib/notifier/printfaxguard")" = "0 755" ]
guards() { grep -c '^Recipient printfaxguard:/$' "$c/etc/subscriptions.conf"; }
check "the queue lacks its guard's subscription" [ "$(guards)" = 1 ]
check "lpstat -v does not show printfax:/" grep -q "printfax:/" <(client lpstat -v "$queue")
check "printers.conf lacks OpPolicy qvfax" grep -q "^OpPolicy qvfax$" "$c/etc/printers.conf"
blocks() { grep -c '^# QuorvaFAX fax printer policy (begin)$' "$c/etc/cupsd.conf"; }
check "cupsd.conf does not hold one policy block" [ "$(blocks)" = 1 ]
# The hand-off items (the invoking user is root here).
check "QVPD.INI lacks the outgoing folder" grep -q "^QVOutPath=$s/app/SEND/$" "$s/win/QVPD.INI"
check "QVPD.INI lacks the program" grep -q "^QVExecutable=$s/bin/qv$" "$s/win/QVPD.INI"
check "REGISTRY.INI lacks AutoExec" grep -q "^AutoExec=$ctl/qvntctl$" "$s/win/REGISTRY.INI"
check "PDOK.DAT is not ok CR LF" [ "$(od -An -tx1 "$s/bin/PDOK.DAT" | tr -d ' ')" = 6f6b0d0a ]
# Sessions start root's copy of the controller, named quoted in the entry.
check "the autostart entry is wrong" grep -qxF "Exec=\"$ctl/qvntctl\"" "$s/autostart/qvntctl.desktop"
check "the controller is not root's 0755 copy" \
  [ "$(stat -c '%u %a' "$ctl" "$ctl/qvntctl" | tr '\n' ' ')" = "0 755 0 755 " ]
check "the controller differs from the build's" cmp -s "$s/bin/qvntctl" "$ctl/qvntctl"
check "the link folder is not lp's, 0755" [ "$(stat -c '%U %a' "$link")" = "lp 755" ]

"${install_env[@]}" "$s/bin/qvntinst" >"$s/install2.log" 2>&1
rc=$?
check "a second qvntinst exited $rc" [ "$rc" = 0 ]
check "a second run left $(blocks) policy blocks" [ "$(blocks)" = 1 ]
check "a second run left $(guards) guard subscriptions" [ "$(guards)" = 1 ]

# --- The controller and the fax program, offscreen. ----------------------------
step "starting qvntctl and qv"
# The controller starts as a session starts it: through the autostart entry.
if command -v gio >/dev/null; then
  "${run_env[@]}" gio launch "$s/autostart/qvntctl.desktop" >"$s/qvntctl.log" 2>&1
else
  "${run_env[@]}" "$ctl/qvntctl" >"$s/qvntctl.log" 2>&1 &
fi
# gio does not tell the controller's process: find it by its program.
controller_watching() {
  local exe
  exe=$(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$ctl/qvntctl" 2>/dev/null | head -1)
  [ -n "$exe" ] && exe=${exe#/proc/} && road_watching "${exe%/exe}"
}
"${run_env[@]}" QV_STARTUP_TRACE=1 "$s/bin/qv" >"$s/qv.log" 2>&1 &
wait_for() { # wait_for SECONDS COMMAND...: polls every 0.2 s
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}
check "qvntctl does not watch the link folder" wait_for 30 controller_watching
check "qv did not come up" wait_for 60 grep -q "main window shown" "$s/qv.log"

rows() { # FAXDOC|PHONE|RECIPIENT|SUBJECT per row of QVOUT.DBF
  [ -e "$s/app/QVOUT.DBF" ] || return 0
  dbfdump -m "$s/app/QVOUT.DBF" | awk '
    function flush() { if (n) print doc "|" phone "|" rcpt "|" subj; n = 0 }
    /^Record:/ { flush(); n = 1; next }
    { v = $0; sub(/^[^:]*: */, "", v); sub(/ +$/, "", v) }
    /^FAXDOC *:/ { doc = v } /^PHONE *:/ { phone = v }
    /^RECIPIENT *:/ { rcpt = v } /^SUBJECT *:/ { subj = v }
    END { flush() }'
}
send_files() { ls "$s/app/SEND" 2>/dev/null | sort | tr '\n' ' '; }
state() { client "$tool" state "$queue" "$1"; }
ended() { case $(state "$1") in completed | canceled | aborted) return 0 ;; esac; return 1; }
job_id() { sed -n "s/.*$queue-\([0-9]*\).*/\1/p"; }
spooled() { printf '%s/spool/d%05d-001' "$c" "$1"; }

# fax JOB PHONE RECIPIENT SUBJECT: the job completes, one row with the answers
# appears, and its QFF matches Ghostscript's rendering of the spooled document.
fax() {
  local id=$1 phone=$2 rcpt=$3 subj=$4 row doc
  if ! wait_for 120 ended "$id" || [ "$(state "$id")" != completed ]; then
    fail "job $id ($subj) ended $(state "$id")"
    return
  fi
  has_row() { rows | grep -q "|$phone|$rcpt|$subj\$"; }
  if ! wait_for 60 has_row; then
    fail "no row for job $id ($subj): $(rows | tr '\n' ' ')"
    return
  fi
  row=$(rows | grep "|$phone|$rcpt|$subj\$")
  check "job $id ($subj) made $(echo "$row" | wc -l) rows" [ "$(echo "$row" | wc -l)" = 1 ]
  doc=${row%%|*}
  [ -f "$s/app/SEND/$doc" ] || {
    fail "job $id ($subj): $doc is not in SEND/"
    return
  }
  client cupsfilter -p "$s/bin/QuorvaFAX.ppd" -m application/vnd.cups-pdf "$(spooled "$id")" \
    >"$s/ref-$id.pdf" 2>"$s/cupsfilter-$id.log"
  QV_TEST_ROOT="$s/tmp" "$tool" pages "$s/app/SEND/$doc" "$s/ref-$id.pdf" >"$s/pages-$id.log"
  local same=$?
  echo "job $id ($subj, $doc):"
  cat "$s/pages-$id.log"
  [ "$same" = 0 ] || fail "job $id ($subj): the pages differ from Ghostscript's"
  grep -q '^page ' "$s/pages-$id.log" || fail "job $id ($subj): no pages compared"
  grep '^page ' "$s/pages-$id.log" | grep -v -q ': 1728x2292 ' &&
    fail "job $id ($subj): a page is not 1728 x 2292"
}
answer() { printf '%s\n' "$@" >"$s/answers.txt"; }
tab=$'\t'

step "printing a PDF, a text file and a Writer document"
# A 3-page PDF.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$s/docs/three.pdf" - <<'EOF'
/Helvetica findfont 28 scalefont setfont
1 1 3 { /p exch def
  72 700 p 40 mul sub moveto (Fax page ) show p 3 string cvs show
  4 setlinewidth 36 100 moveto 559 200 p 50 mul add lineto stroke
  100 p 30 mul add 300 120 80 rectfill
  showpage } for
EOF
answer "job${tab}ok${tab}555 1234${tab}Bob${tab}Three pages" yes
id=$(client lp -d "$queue" "$s/docs/three.pdf" | job_id)
fax "$id" "555 1234" Bob "Three pages"
check "the PDF's fax does not have 3 pages" [ "$(grep -c '^page ' "$s/pages-$id.log")" = 3 ]

# A text file.
printf 'Dear Carol,\n\nthe fax printer works from any program.\n\nRegards\n' >"$s/docs/note.txt"
answer "job${tab}ok${tab}555 9999${tab}Carol${tab}A note" yes
id=$(client lp -d "$queue" "$s/docs/note.txt" | job_id)
fax "$id" "555 9999" Carol "A note"

# A LibreOffice Writer document, printed by LibreOffice itself.
cat >"$s/docs/letter.fodt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:h text:outline-level="1">Quarterly figures</text:h>
  <text:p>This letter was written in LibreOffice Writer and printed to the fax printer.</text:p>
  <text:p>Its pages arrive in the outgoing list like those of any other program.</text:p>
 </office:text></office:body>
</office:document>
EOF
answer "job${tab}ok${tab}555 4321${tab}Dave${tab}Writer letter" yes
before=$(client "$tool" last "$queue")
"${run_env[@]}" soffice --headless --norestore "-env:UserInstallation=file://$s/lo" \
  --pt "$queue" "$s/docs/letter.fodt" >"$s/soffice.log" 2>&1 ||
  fail "soffice could not print"
latest() { [ "$(client "$tool" last "$queue")" -gt "$before" ]; }
if wait_for 30 latest; then
  fax "$(client "$tool" last "$queue")" "555 4321" Dave "Writer letter"
else
  fail "LibreOffice's job did not reach the queue"
fi

step "a cancelled dialog and bad documents"
# A cancelled dialog adds nothing.
rows_before=$(rows)
send_before=$(send_files)
answer "job${tab}cancel${tab}${tab}${tab}"
printf 'Not to be sent.\n' >"$s/docs/cancel.txt"
id=$(client lp -d "$queue" "$s/docs/cancel.txt" | job_id)
check "the cancelled job did not complete" wait_for 120 ended "$id"
check "the cancelled dialog was not asked" wait_for 10 grep -q "${tab}job${tab}cancel" \
  "$s/answers.txt.log"
sleep 1
check "a cancelled dialog added a row" [ "$rows_before" = "$(rows)" ]
check "a cancelled dialog left files in SEND/" [ "$send_before" = "$(send_files)" ]

# Bad documents are told to their user by her controller, which renders
# them; no dialog, no row.
answer "job${tab}ok${tab}555 0000${tab}Erin${tab}After the bad ones" yes
asked_before=$(grep -c "${tab}job${tab}" "$s/answers.txt.log")
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%Page: 1 1\n/Helvetica findfont 12 scalefont setfont\n72 72 moveto (x) show nosuchoperator } ) showpage\n' \
  >"$s/docs/malformed.ps"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 0\n%%%%EOF\n' >"$s/docs/empty.ps"
printf '%%!PS\n1 1 2000 {showpage} for\n' >"$s/docs/long.ps"
saved="could not be saved as a fax: the document"
for bad in "malformed.ps|\"malformed.ps\" $saved could not be rendered" \
  "empty.ps|\"empty.ps\" $saved has no pages" \
  "long.ps|\"long.ps\" $saved has more than 1000 pages"; do
  file=${bad%%|*}
  text=${bad#*|}
  id=$(client lp -d "$queue" "$s/docs/$file" | job_id)
  if wait_for 300 ended "$id"; then
    check "$file ended $(state "$id"), not completed" [ "$(state "$id")" = completed ]
    check "the controller did not tell: $text" wait_for 300 grep -qF "$text" "$s/answers.txt.log"
  else
    fail "$file did not end"
  fi
done
check "a bad document opened a dialog" \
  [ "$asked_before" = "$(grep -c "${tab}job${tab}" "$s/answers.txt.log")" ]
check "a bad document added a row" [ "$rows_before" = "$(rows)" ]
check "a bad document left files in SEND/" [ "$send_before" = "$(send_files)" ]
printf 'After the bad ones.\n' >"$s/docs/after.txt"
id=$(client lp -d "$queue" "$s/docs/after.txt" | job_id)
fax "$id" "555 0000" Erin "After the bad ones"

# --- Other users. ------------------------------------------------------------
step "other users"
chmod 0644 "$s/docs/note.txt"
out=$(as_nobody lp -U root -d "$queue" "$s/docs/note.txt" 2>&1)
rc=$?
check "nobody printed as root (exit $rc: $out)" [ "$rc" != 0 ]
check "lp -U root does not say Unauthorized: $out" grep -q Unauthorized <<<"$out"
out=$(as_nobody cupsdisable "$queue" 2>&1)
rc=$?
check "nobody disabled the queue (exit $rc: $out)" [ "$rc" != 0 ]
check "the queue is no longer enabled" grep -q enabled <(client lpstat -p "$queue")
rows_before=$(rows)
send_before=$(send_files)
id=$(as_nobody lp -d "$queue" "$s/docs/note.txt" | job_id)
held() { [ "$(state "$id")" = held ]; }
check "nobody's job is not held but $(state "$id")" wait_for 60 held
check "nobody's job added a row" [ "$rows_before" = "$(rows)" ]
check "nobody's job reached root's SEND/" [ "$send_before" = "$(send_files)" ]
client cancel "$id" >/dev/null 2>&1

# --- Installer faults. -------------------------------------------------------
step "installer faults"
expect_install() { # expect_install NAME EXIT TEXT COMMAND...
  local name=$1 want=$2 text=$3
  shift 3
  step "installer fault: $name"
  "$@" >"$s/$name.log" 2>&1
  local rc=$?
  check "$name: exit $rc, not $want" [ "$rc" = "$want" ]
  check "$name: no \"$text\"" grep -qF "$text" "$s/$name.log"
}
mkdir -p "$s/noppd"
cp "$s/bin"/{qv,qvntctl,qvntinst,printfax} "$s/noppd/"
expect_install noppd 2 "A required printer driver file was not found" \
  "${install_env[@]}" "$s/noppd/qvntinst"
mkdir -p "$s/emptybin/backend" "$s/emptybin/filter"
expect_install nofilters 2 "Unidriver files not installed.  The print driver" \
  "${install_env[@]}" CUPS_SERVERBIN="$s/emptybin" "$s/bin/qvntinst"
chmod 0755 "$s/bin/qvntinst"
expect_install notroot 1 \
  "QuorvaFAX printer installation needs administrator rights; run it with sudo." \
  runuser -u nobody -- "${install_env[@]}" "$s/bin/qvntinst"
# A scheduler that refuses its configuration cannot start again: the
# installer waits for it, then names the restart.
echo "NoSuchDirective yes" >>"$c/etc/cupsd.conf"
expect_install nostart 1 "Failed to restart the CUPS scheduler: it did not answer within 30" \
  "${install_env[@]}" "$s/bin/qvntinst"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
step "print road: all checks passed"
