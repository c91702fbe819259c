#!/usr/bin/env bash
# The Debian package: cpack makes it from this build, lintian finds no error
# in it and apt installs it. The package's re-indexing builds a file base of
# one area; a binkd that runs as binkd's own user, with the package's exec
# line and nothing else of trq2 but what the package installed, serves a
# caller's request from it. An upgrade keeps the configuration and the
# state; removing the package leaves only its conffiles and the activity
# log; purging it leaves nothing.
#
# Usage: package.sh <trq2> <trq2-filebase> <source dir>; the build directory
# is the directory of <trq2>. The test installs into this system: it runs
# only as root where dpkg is (elsewhere it says so and passes), one at a
# time on a machine, and never on a system where trq2 is installed already.
# KEEP=1 keeps the scratch directory. Every process started here is ended,
# and the package purged, on exit.
set -uo pipefail

trq2=$(realpath "$1")
build=$(dirname "$trq2")

source "$(dirname "$0")/peers.bash"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the package test installs into the system and needs root"
  exit 0
fi
if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "skipped: the package test needs dpkg and apt-get (a Debian system)"
  exit 0
fi
if grep -q '^TRQ_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "skipped: the package is made from the ordinary build, not from the sanitizer build"
  exit 0
fi
for program in cpack binkd lintian dpkg-shlibdeps; do
  command -v "$program" >/dev/null || give_up "$program is not installed (scripts/check installs it)"
done

# One run at a time on this machine: the package goes into the system.
exec 9>/run/lock/trq2-package-test.lock
flock -w 200 9 || give_up "another package test holds /run/lock/trq2-package-test.lock"
if dpkg-query -W -f='${db:Status-Status}' trq2 2>/dev/null | grep -qv '^not-installed$'; then
  give_up "trq2 is installed on this system already; the test would replace it (dpkg --purge trq2)"
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/trq2-package.XXXXXX")
chmod 755 "$W"
installed=
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" </dev/null >>"$W/apt.log" 2>&1; }
cleanup() {
  stop_binkd
  if [ -n "$installed" ]; then apt_get purge trq2 || dpkg --purge trq2 >/dev/null 2>&1; fi
  if [ -n "${KEEP:-}" ]; then echo "scratch directory kept: $W"; else rm -rf "$W"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Every path of the system that names trq2, but those of dpkg's own records,
# of the caches and of the temporary directories.
trq2_paths() {
  find /etc /lib /opt /srv /usr /var -xdev \
    \( -path /var/lib/dpkg -o -path /var/cache -o -path /var/tmp \) -prune -o \
    -path '*trq2*' -print 2>/dev/null | LC_ALL=C sort
}
trq2_paths >"$W/paths.before"

# ---- the package ------------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$W/pkg" >"$W/cpack.log" 2>&1; then
  cat "$W/cpack.log"
  give_up "cpack -G DEB could not make the package"
fi
deb=$(ls "$W"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || give_up "cpack made no .deb"
version=$(dpkg-deb -f "$deb" Version)
check "the package is trq2_<version>_<architecture>.deb ($(basename "$deb"))" \
  test "$(basename "$deb")" = "trq2_${version}_$(dpkg --print-architecture).deb"
lintian --fail-on error "$deb" >"$W/lintian.log" 2>&1
rc=$?
check "lintian reports no error (exit $rc): $(grep '^E:' "$W/lintian.log" | tr '\n' ' ')" test "$rc" -eq 0
conffiles=$(dpkg-deb -I "$deb" conffiles)
for f in /etc/trq2/TRQ.CFG /etc/trq2/TRQ.TPL /etc/trq2/trq2-binkd /etc/default/trq2; do
  check "$f is a conffile" grep -qx "$f" <<<"$conffiles"
done

apt_get install "$deb" || {
  cat "$W/apt.log"
  give_up "apt-get install $(basename "$deb") failed"
}
installed=1

# ---- what the package installed -------------------------------------------
for program in trq2 trq2-filebase trq2-check; do
  check "$program is on the PATH" test "$(command -v "$program")" = "/usr/bin/$program"
  check "man finds $program(1)" test "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz"
done
check "the manual page names the package's examples" \
  bash -c "zcat /usr/share/man/man1/trq2.1.gz | grep -q '/usr/share/doc/trq2/examples'"
check "/var/lib/trq2 is root's, writable by binkd's group, sticky" \
  test "$(stat -c '%U:%G %a' /var/lib/trq2)" = "root:ftn 1775"
for d in /var/lib/trq2/filebase /var/spool/trq2 /var/log/trq2; do
  check "$d belongs to binkd's user" test "$(stat -c %U "$d")" = ftn
done
for f in trq2 TRQ.CFG TRQ.TPL TRQ.DOC; do
  check "/var/lib/trq2/$f is a link" test -L "/var/lib/trq2/$f"
done
out=$(/var/lib/trq2/trq2 </dev/null 2>&1)
check "/var/lib/trq2/trq2 reads TRQ.CFG beside it (SRIF mode)" grep -q "operating in SRIF mode" <<<"$out"
check "its usage text names TRQ.DOC" grep -q "See TRQ.DOC" <<<"$out"
check "TRQ.DOC lies beside it" grep -q "exec \"/etc/trq2/trq2-binkd \*S\" \*.req" /var/lib/trq2/TRQ.DOC
check "the timer of the re-indexing is enabled" test -L /etc/systemd/system/timers.target.wants/trq2-filebase.timer
if command -v systemd-analyze >/dev/null; then
  check "systemd takes the units" systemd-analyze verify /lib/systemd/system/trq2-filebase.service \
    /lib/systemd/system/trq2-filebase.timer
fi

# ---- the file base, as the timer (or, without systemd, cron) makes it --------
mkdir -p "$W/files"
printf 'HELLO.TXT   A greeting\r\n' >"$W/files/FILES.BBS"
head -c 3000 /dev/urandom >"$W/files/HELLO.TXT"
chmod -R a+rX "$W/files"
cat >>/etc/trq2/areas.txt <<EOF
area 1 General
  dir $W/files
EOF
if [ -d /run/systemd/system ]; then
  reindex_user=$(sed -n 's/^User=//p' /lib/systemd/system/trq2-filebase.service)
  reindex=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/trq2-filebase.service)
else
  reindex_user=$(grep -v '^#' /etc/cron.d/trq2 | cut -f 2)
  reindex=$(grep -v '^#' /etc/cron.d/trq2 | cut -f 3-)
fi
runuser -u "$reindex_user" -- sh -c "$reindex"
check "no areas file named: the re-indexing does nothing" test ! -e /var/lib/trq2/filebase/FILESIDX.TS
sed -i 's|^AREAS=$|AREAS=/etc/trq2/areas.txt|' /etc/default/trq2
runuser -u "$reindex_user" -- sh -c "$reindex"
check "with AREAS= set the re-indexing builds the file base" test -f /var/lib/trq2/filebase/FILESIDX.TS
check "the file base belongs to binkd's user" test "$(stat -c %U /var/lib/trq2/filebase/FILESIDX.TS)" = ftn

# ---- a session through binkd, as binkd's user ---------------------------------
mkdir -p "$W/a/inbound" "$W/a/outbound" "$W/a/tmp"
chown -R ftn:ftn "$W/a"
write_node_a() {  # port
  {
    binkd_node_config "$W/a" 2:5020/1 "Package BBS" Sysop
    cat <<EOF
listen 127.0.0.1:$1
pid-file $W/a/binkd.pid
include /etc/trq2/binkd.inc
EOF
  } >"$W/a/binkd.cfg"
  touch "$W/a/binkd.log"
  chown ftn:ftn "$W/a/binkd.log"
}
# binkd as its service starts it: as ftn, in /, with a clean environment.
start_binkd write_node_a "$W/a/binkd.cfg" "$W/a/binkd.log" "$W/a/binkd.out" \
  env -i -C / PATH=/usr/sbin:/usr/bin:/sbin:/bin setpriv --reuid=ftn --regid=ftn --init-groups ||
  give_up "binkd does not listen on any port tried: $(tail -n 5 "$W/a/binkd.log")"
check "binkd runs as its own user" test "$(ps -o user= -p "$server_pid")" = ftn

mkdir -p "$W/b/outbound" "$W/b/inbound" "$W/b/tmp"
{
  binkd_node_config "$W/b" 2:5020/2 Caller "Bob Caller"
  echo "node 2:5020/1@fidonet 127.0.0.1:$port -"
} >"$W/b/binkd.cfg"
printf 'HELLO.TXT\r\n' >"$W/b/outbound/139c0001.req"
timeout 60 binkd -p -P 2:5020/1 "$W/b/binkd.cfg" </dev/null >"$W/b/binkd.out" 2>&1
rc=$?
check "the caller's poll exits 0 (exit $rc)" test "$rc" -eq 0
for _ in $(seq 100); do
  grep -q 'done (from' "$W/a/binkd.log" && break
  sleep 0.1
done
check "binkd completes the session" grep -q 'done (from 2:5020/2@fidonet, OK' "$W/a/binkd.log"
check "binkd ran trq2 and it ended with 0" grep -q 'rc=0' "$W/a/binkd.log"
check "the caller got HELLO.TXT whole" cmp -s "$W/b/inbound/HELLO.TXT" "$W/files/HELLO.TXT"
check "the caller got the report packet" \
  test -n "$(ls "$W/b/inbound" | grep -i '^[0-9a-f]\{8\}\.pkt$')"
check "the activity log is in /var/log/trq2" grep -q "^Sent: HELLO.TXT (3000 bytes)" /var/log/trq2/trq2.log
check "the daily totals are in /var/lib/trq2" test -f /var/lib/trq2/TRQTODAY.DAT
check "binkd sent and deleted the report packet" test -z "$(ls /var/spool/trq2)"
check "no run record is left" test -z "$(ls /var/lib/trq2 | grep -i '\.run$')"
cp /var/log/trq2/trq2.log "$W/activity.log" 2>/dev/null
stop_binkd
out=$(cd / && runuser -u ftn -- trq2-check --program /var/lib/trq2/trq2 --env /etc/trq2/trq2-binkd 2>&1)
rc=$?
check "trq2-check finds no error in the installed setup (exit $rc): $(grep '^ERROR' <<<"$out")" test "$rc" -eq 0

if command -v logrotate >/dev/null; then
  logrotate -f -s "$W/logrotate.state" /etc/logrotate.d/trq2 >"$W/logrotate.log" 2>&1
  rc=$?
  check "logrotate rotates the activity log (exit $rc): $(head -c 300 "$W/logrotate.log")" \
    test "$rc" -eq 0 -a -f /var/log/trq2/trq2.log.1 -a ! -e /var/log/trq2/trq2.log
fi

# ---- installed again, as an upgrade: the configuration and the state stay -------
echo "; edited by the sysop" >>/etc/trq2/TRQ.CFG
apt_get install --reinstall "$deb" || fail "apt-get install --reinstall failed: $(tail -n 5 "$W/apt.log")"
check "an upgrade keeps the edited TRQ.CFG" grep -qx "; edited by the sysop" /etc/trq2/TRQ.CFG
check "an upgrade keeps the daily totals" test -f /var/lib/trq2/TRQTODAY.DAT
check "an upgrade keeps the file base" test -f /var/lib/trq2/filebase/FILESIDX.TS
check "after an upgrade /var/lib/trq2 is still root's, writable by binkd's group, sticky" \
  test "$(stat -c '%U:%G %a' /var/lib/trq2)" = "root:ftn 1775"

# ---- remove, then purge ------------------------------------------------------------
apt_get remove trq2 || fail "apt-get remove trq2 failed: $(tail -n 5 "$W/apt.log")"
check "removed, with its conffiles kept" \
  test "$(dpkg-query -W -f='${db:Status-Status}' trq2 2>/dev/null)" = config-files
trq2_paths >"$W/paths.removed"
left=$(comm -13 "$W/paths.before" "$W/paths.removed" | grep -vxF -f <(printf '%s\n' $conffiles /etc/trq2) |
  grep -v '^/var/log/trq2\(/\|$\)')
check "nothing but the conffiles and the activity log is left: $(echo $left)" test -z "$left"
for f in $conffiles; do
  check "the conffile $f is kept" test -f "$f"
done
check "the edited areas file is kept" grep -q "dir $W/files" /etc/trq2/areas.txt

apt_get purge trq2 || fail "apt-get purge trq2 failed: $(tail -n 5 "$W/apt.log")"
installed=
check "purged" bash -c "! dpkg-query -W -f='\${db:Status-Status}' trq2 2>/dev/null | grep -qv '^not-installed$'"
trq2_paths >"$W/paths.purged"
left=$(comm -13 "$W/paths.before" "$W/paths.purged")
check "nothing is left after the purge: $(echo $left)" test -z "$left"

if [ "$failed" -gt 0 ]; then
  echo "---- lintian"
  cat "$W/lintian.log"
  echo "---- binkd log (last 40 lines)"
  tail -n 40 "$W/a/binkd.log" 2>/dev/null
  echo "---- activity log"
  tr -d '\r' <"$W/activity.log" 2>/dev/null
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
