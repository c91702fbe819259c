#!/usr/bin/env bash
# trq2 with the real mailer and the real tosser: two binkd nodes on
# 127.0.0.1. Node A serves the example BBS (examples/) and runs trq2 for every
# request list through `exec "<wrapper> *S" *.req`; nodes B and C poll A with
# request lists in their outbounds and toss the report packet they receive
# with crashmail into a *.MSG netmail area.
#
#   B 2:5020/2, session password: Secure, the example's secure limits
#   C 2:5020/3, no password:      Unsecure, 2 files a day, areas up to level 5
#   B again with an odd request list (empty lines, a 300-character name,
#   paths): nothing but the report is sent, and the session completes.
#
# Usage: binkd.sh <trq2> <trq2-filebase> <source dir>. KEEP=1 keeps the
# scratch directory. Every process started here is ended on exit.
set -uo pipefail

trq2=$(realpath "$1")
tool=$(realpath "$2")
src=$(realpath "$3")

source "$(dirname "$0")/peers.bash"

for program in binkd crashmail; do
  command -v "$program" >/dev/null || give_up "$program is not installed (scripts/check installs it)"
done

W=$(mktemp -d "${TMPDIR:-/tmp}/trq2-binkd.XXXXXX")
cleanup() {
  stop_binkd
  if [ -n "${KEEP:-}" ]; then echo "scratch directory kept: $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# ---- node A: the BBS --------------------------------------------------------
C="$W/c"  # drive C: of the BBS
mkdir -p "$C/TRQ" "$W/a/outbound" "$W/a/inbound" "$W/a/tmp"
cp "$trq2" "$C/TRQ/trq2"
cp "$src/examples/TRQ.CFG" "$src/examples/TRQ.TPL" "$src/examples/MAGIC.LST" \
  "$src/examples/TRASHCAN.LST" "$C/TRQ/"
TRQ_DRIVE_C="$C" "$tool" -q "$src/examples/filebase.txt" ||
  give_up "trq2-filebase could not build the example file base"

# The wrapper that binkd runs: the environment trq2 needs, its console output
# kept, and a copy of the SRIF file and the response list for the checks
# (binkd deletes both after the exec).
cat >"$W/a/trq2-exec" <<EOF
#!/bin/sh
TESSARAN='C:\\TS'
TEMP='C:\\TEMP'
TRQ_DRIVE_C='$C'
export TESSARAN TEMP TRQ_DRIVE_C
n=\$(ls '$W/a' | grep -c '^srif\\.')
cp "\$1" '$W/a/srif.'\$n
'$C/TRQ/trq2' "\$@" >'$W/a/console.'\$n 2>&1
rc=\$?
rsp=\$(sed -n 's/^ResponseList //p' "\$1")
[ -f "\$rsp" ] && cp "\$rsp" '$W/a/rsp.'\$n
exit \$rc
EOF
chmod +x "$W/a/trq2-exec"

write_node_a() {  # port
  {
    binkd_node_config "$W/a" 2:5020/1 "Example BBS" "Alice Sysop"
    cat <<EOF
listen 127.0.0.1:$1
pid-file $W/a/binkd.pid
exec "$W/a/trq2-exec *S" *.req
node 2:5020/2@fidonet - bobsecret
EOF
  } >"$W/a/binkd.cfg"
}

if ! start_binkd write_node_a "$W/a/binkd.cfg" "$W/a/binkd.log" "$W/a/binkd.out"; then
  cat "$W/a/binkd.log"
  give_up "binkd (node A) does not listen on any port tried"
fi

# ---- the calling nodes --------------------------------------------------------
make_node() {  # name, address, sysop, password or -
  local dir="$W/$1"
  mkdir -p "$dir/outbound" "$dir/inbound" "$dir/tmp" "$dir/netmail" "$dir/bad" \
    "$dir/cm/in" "$dir/cm/out" "$dir/cm/tmp" "$dir/cm/pk"
  {
    binkd_node_config "$dir" "$2" "Node $1" "$3"
    echo "node 2:5020/1@fidonet 127.0.0.1:$port $4"
  } >"$dir/binkd.cfg"
  cat >"$dir/crashmail.prefs" <<EOF
SYSOP "$3"
LOGFILE "$dir/crashmail.log"
LOGLEVEL 6
DUPEFILE "$dir/cm/dupes" 200
DEFAULTZONE 2
INBOUND "$dir/cm/in"
OUTBOUND "$dir/cm/out"
TEMPDIR "$dir/cm/tmp"
CREATEPKTDIR "$dir/cm/tmp"
PACKETDIR "$dir/cm/pk"
STATSFILE "$dir/cm/crashmail.stats"
AKA $2.0
DOMAIN "FidoNet"
NETMAIL "NETMAIL" $2.0 MSG "$dir/netmail"
AREA "BAD" $2.0 MSG "$dir/bad"
EOF
}
make_node b 2:5020/2 "Bob_Q_Caller" bobsecret
make_node c 2:5020/3 "Carol Unsecure" -

sessions_done=0
# Polls A from a node with the request list given on standard input (LF line
# ends become CR LF) and waits until A has finished the session.
poll() {  # node
  local dir="$W/$1"
  sed 's/$/\r/' >"$dir/outbound/139c0001.req"
  rm -f "$dir/inbound/"*
  timeout 60 binkd -p -P 2:5020/1 "$dir/binkd.cfg" </dev/null >"$dir/binkd.out" 2>&1
  local rc=$?
  check "$1: binkd poll exits 0 (exit $rc)" test "$rc" -eq 0
  check "$1: binkd completes the session" grep -q "done (to 2:5020/1@fidonet, OK" "$dir/binkd.log"
  sessions_done=$((sessions_done + 1))
  for _ in $(seq 100); do
    [ "$(grep -c 'done (from' "$W/a/binkd.log")" -ge "$sessions_done" ] && break
    sleep 0.1
  done
  check "$1: node A completes session $sessions_done" \
    test "$(grep -c 'done (from 2:5020/[23]@fidonet, OK' "$W/a/binkd.log")" -eq "$sessions_done"
  check "$1: the request list has been sent" test ! -e "$dir/outbound/139c0001.req"
  cat "$dir/binkd.log" >>"$dir/binkd.log.all"
  : >"$dir/binkd.log"
}

# The names of the files a node received, sorted, one per line; packets as PKT.
received() {  # node
  (cd "$W/$1/inbound" && ls -1 | sed 's/^[0-9A-Fa-f]\{8\}\.[Pp][Kk][Tt]$/PKT/' | LC_ALL=C sort)
}
same_file() { cmp -s "$1" "$2"; }

# Block n (from 1) of the activity log, without its date line.
log_block() {
  tr -d '\r' <"$C/TRQ/TRQ.LOG" | awk -v n="$1" '/^--- /{b++; next} b==n'
}
equal_text() {  # what, expected, actual
  if [ "$2" = "$3" ]; then
    pass
  else
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}

# Tosses the report packet a node received with crashmail and checks the
# message: from-name, to-name, subject, lines of the text. Prints the text.
msg_field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr '\0' '\n' | head -n 1; }
toss_report() {  # node, message number, to-name, text lines...
  local node=$1 number=$2 to=$3
  shift 3
  local dir="$W/$node"
  local packet
  packet=$(ls "$dir/inbound/" | grep -i '^[0-9a-f]\{8\}\.pkt$' | head -n 1)
  if [ -z "$packet" ]; then
    fail "$node: no report packet to toss"
    return
  fi
  : >"$dir/crashmail.log"
  cp "$dir/inbound/$packet" "$dir/cm/in/"
  crashmail SETTINGS "$dir/crashmail.prefs" TOSS >"$dir/crashmail.out" 2>&1
  check "$node: crashmail logs no error" bash -c "! grep -q '^!' '$dir/crashmail.log'"
  check "$node: crashmail marks no packet bad" test -z "$(ls "$dir/cm/in" | grep -i '\.bad$')"
  check "$node: crashmail puts nothing into BAD" test -z "$(ls "$dir/bad")"
  check "$node: crashmail reads no bad message" grep -q "Bad messages: *0 " "$dir/crashmail.log"
  local msg="$dir/netmail/$number.msg"
  if [ ! -f "$msg" ]; then
    fail "$node: crashmail wrote no $number.msg into the netmail area"
    cat "$dir/crashmail.log"
    return
  fi
  equal_text "$node: from-name" "Tessaran Request Processor for OS/2" "$(msg_field "$msg" 0 36)"
  equal_text "$node: to-name" "$to" "$(msg_field "$msg" 36 36)"
  equal_text "$node: subject" "Response to your file request" "$(msg_field "$msg" 72 72)"
  local text
  text=$(tail -c +191 "$msg" | tr -d '\0' | tr '\r' '\n')
  local line
  for line in "$@"; do
    check "$node: report line: $line" grep -qxF -- "$line" <<<"$text"
  done
  check "$node: tear line" grep -qx -- "--- TRQ/2 v1.13a" <<<"$text"
}

# ---- session 1: B, password-protected ------------------------------------------
poll b <<'EOF'
UTILS.ZIP +1704067200
GAMES*.ZIP
NODELIST !fido
NOSUCH.ZIP
EOF
equal_text "b: received files" "$(printf '%s\n' GAMES1.ZIP GAMES2.ZIP NODELIST.Z17 PKT UTILS.ARJ)" \
  "$(received b)"
check "b: UTILS.ARJ arrived whole" same_file "$W/b/inbound/UTILS.ARJ" "$C/FILES/UTILS/UTILS.ARJ"
check "b: GAMES1.ZIP arrived whole" same_file "$W/b/inbound/GAMES1.ZIP" "$C/CDROM/GAMES/GAMES1.ZIP"
check "b: GAMES2.ZIP arrived whole" same_file "$W/b/inbound/GAMES2.ZIP" "$C/CDROM/GAMES/GAMES2.ZIP"
check "b: NODELIST.Z17 arrived whole" same_file "$W/b/inbound/NODELIST.Z17" "$C/NODELIST/NODELIST.Z17"
check "a: the originals stay" test -f "$C/CDROM/GAMES/GAMES1.ZIP" -a -f "$C/FILES/UTILS/UTILS.ARJ"
check "a: the local copies are erased after sending" test ! -e "$C/LOCAL/GAMES1.ZIP" -a ! -e "$C/LOCAL/GAMES2.ZIP"
check "a: the report packet is erased after sending" test -z "$(ls "$C/TEMP")"
check "a: trq2 was run with the SRIF file" grep -q "^RemoteStatus PROTECTED" "$W/a/srif.0"
check "a: trq2 says Secure" grep -q "^Secure session" "$W/a/console.0"
packet1=$(sed -n '1s/^-\(.*\)\r$/\1/p' "$W/a/rsp.0" 2>/dev/null)
equal_text "a: response list of session 1" \
  "$(printf '%s\n' "-$packet1" "+$C/NODELIST/NODELIST.Z17" "+$C/FILES/UTILS/UTILS.ARJ" \
    "-$C/LOCAL/GAMES1.ZIP" "-$C/LOCAL/GAMES2.ZIP")" "$(tr -d '\r' <"$W/a/rsp.0" 2>/dev/null)"
check "a: the packet line names a packet in C:\\TEMP" grep -q "^$C/TEMP/[0-9A-F]\{8\}\.PKT$" <<<"$packet1"
equal_text "a: activity log of session 1" "Secure session with 2:5020/2.0 (sysop: Bob Q Caller)
Sent: NODELIST.Z17 (91136 bytes)
Sent: UTILS.ARJ (12345 bytes)
Sent: GAMES1.ZIP (20480 bytes)
Sent: GAMES2.ZIP (24576 bytes)
Not found: NOSUCH.ZIP" "$(log_block 1)"
toss_report b 2 "Bob Q Caller" "Hello Bob," \
  "Not everything went as you asked; the details follow." \
  "These files are sent to you:" \
  "NODELIST.Z17     91136  Nodelist of day 017" \
  "                         Zone 2, compressed." \
  "UTILS.ARJ        12345  Archive utilities" \
  "                         UNARJ, UNZIP and friends in one archive." \
  "GAMES1.ZIP       20480  Classic games, part 1" \
  "GAMES2.ZIP       24576  Classic games, part 2" \
  "That is 4 files, 145 KB, of them free: 0 files, 0 KB." \
  "Nothing was found for these names:" \
  "NOSUCH.ZIP"

# ---- session 2: C, no session password: the Unsecure limits ---------------------
poll c <<'EOF'
UTILS.ZIP
GAMES*.ZIP
NODELIST !FIDO
NOSUCH.ZIP
EOF
equal_text "c: received files" "$(printf '%s\n' GAMES1.ZIP NODELIST.Z17 PKT)" "$(received c)"
check "c: GAMES1.ZIP arrived whole" same_file "$W/c/inbound/GAMES1.ZIP" "$C/CDROM/GAMES/GAMES1.ZIP"
check "c: NODELIST.Z17 arrived whole" same_file "$W/c/inbound/NODELIST.Z17" "$C/NODELIST/NODELIST.Z17"
check "a: trq2 says Unsecure" grep -q "^Unsecure session" "$W/a/console.1"
check "a: the SRIF file says UNPROTECTED" grep -q "^RemoteStatus UNPROTECTED" "$W/a/srif.1"
equal_text "a: activity log of session 2" "Unsecure session with 2:5020/3.0 (sysop: Carol Unsecure)
Sent: NODELIST.Z17 (91136 bytes)
Sent: GAMES1.ZIP (20480 bytes)
Over limit: GAMES2.ZIP (24576 bytes)
Not found: UTILS.ZIP
Not found: NOSUCH.ZIP" "$(log_block 2)"
toss_report c 2 "Carol Unsecure" "Hello Carol," \
  "NODELIST.Z17     91136  Nodelist of day 017" \
  "GAMES1.ZIP       20480  Classic games, part 1" \
  "(2 files and 200 KB a day):" \
  "GAMES2.ZIP       24576  Classic games, part 2" \
  "UTILS.ZIP" \
  "NOSUCH.ZIP"

# ---- session 3: B with an odd request list ---------------------------------------
long=$(printf 'A%.0s' $(seq 300))
poll b <<EOF

$long
..\\..\\ETC\\PASSWD
../../etc/passwd
/etc/passwd
C:\\TRQ\\TRQ.CFG
TRQ.CFG

NOSUCH.ZIP !x +12
EOF
equal_text "b: an odd request list brings the report only" "PKT" "$(received b)"
equal_text "a: response list of session 3 holds the packet only" "1" \
  "$(tr -d '\r' <"$W/a/rsp.2" 2>/dev/null | grep -c .)"
check "a: the packet line is the only line" grep -q '^-.*\.PKT.$' "$W/a/rsp.2"
equal_text "a: activity log of session 3" "Secure session with 2:5020/2.0 (sysop: Bob Q Caller)
Not found: 
Not found: ${long:0:31}
Not found: ..\\..\\ETC\\PASSWD
Not found: ../../ETC/PASSWD
Not found: /ETC/PASSWD
Not found: C:\\TRQ\\TRQ.CFG
Not found: TRQ.CFG
Not found: 
Not found: NOSUCH.ZIP" "$(log_block 3)"
check "a: the binkd of node A is still running" kill -0 "$server_pid"
toss_report b 3 "Bob Q Caller" "Nothing was found for these names:" "..\\..\\ETC\\PASSWD"

# ---- across the sessions ----------------------------------------------------------
equal_text "a: DOWNLOAD.LOG" '00004 C:\NODELIST\NODELIST.Z17
00003 C:\FILES\UTILS\UTILS.ARJ
00005 C:\LOCAL\GAMES1.ZIP
00005 C:\LOCAL\GAMES2.ZIP
00004 C:\NODELIST\NODELIST.Z17
00005 C:\LOCAL\GAMES1.ZIP' "$(tr -d '\r' <"$C/TS/DOWNLOAD.LOG" 2>/dev/null)"
check "a: every exec of trq2 ended with 0" test "$(grep -c 'rc=0' "$W/a/binkd.log")" -eq 3
# In the sanitizer build a report ends trq2 at once; its text is in the console output.
check "a: no sanitizer report from trq2" test -z "$(grep -l 'Sanitizer\|runtime error:' "$W"/a/console.*)"
check "a: binkd sent the files from the response list" \
  grep -q "sent: $C/FILES/UTILS/UTILS.ARJ" "$W/a/binkd.log"

if [ "$failed" -gt 0 ]; then
  echo
  echo "---- node A: binkd log (last 60 lines)"
  tail -n 60 "$W/a/binkd.log"
  for f in "$W"/a/console.*; do
    [ -f "$f" ] || continue
    echo "---- node A: trq2 console output ($(basename "$f"))"
    cat "$f"
  done
  echo "---- node A: activity log"
  tr -d '\r' <"$C/TRQ/TRQ.LOG" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
