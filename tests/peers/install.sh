#!/usr/bin/env bash
# The install from source as README.md's "From source" gives it: its lines
# run as they stand, with every absolute path moved under a scratch root
# (the build is the one given; sudo and systemctl are left out; the user of
# prepare-dirs is this one where there is no ftn or this is not root). Then
# the programs, the setup check beside them, the manual pages (rendered by
# man without warnings, every configuration key in trq2's, the paths those of
# the prefix), the documents and examples; the package's layout under the
# prefix, with no path outside it; a second install that keeps an edited
# TRQ.CFG; and a request served through the installed wrapper from a file
# base that the installed re-indexing built.
#
# Usage: install.sh <trq2> <trq2-filebase> <source dir>; the build directory
# is the directory of <trq2>.
set -uo pipefail

trq2=$(realpath "$1")
tool=$(realpath "$2")
src=$(realpath "$3")
build=$(dirname "$trq2")
checker=$(dirname "$tool")/trq2-check

source "$(dirname "$0")/peers.bash"

root=$(mktemp -d "${TMPDIR:-/tmp}/trq2-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/etc/cron.d" "$root/etc/systemd/system" "$root/work"
prefix=$root/opt/trq

# The user that binkd runs as, who gets the directories that trq2 writes.
user=ftn
if [ "$(id -u)" -ne 0 ] || ! id ftn >/dev/null 2>&1; then user=$(id -un); fi
as_user() {
  if [ "$(id -un)" = "$user" ]; then "$@"; else runuser -u "$user" -- "$@"; fi
}

# ---- the README's lines ------------------------------------------------------
steps=$(awk '/<!-- tests\/peers\/install.sh runs these lines -->/ {f=1; next}
  f && /^    / {sub(/^    /, ""); print; n=1; next} f && !n && /^$/ {next} f {exit}' "$src/README.md")
check "README.md has the lines of the install from source" test -n "$steps"
while IFS= read -r line; do
  case $line in
  "cmake -S "* | "cmake --build "*) continue ;;  # the build given
  *systemctl*) continue ;;                       # no systemd in a scratch root
  esac
  run=$(sed -E -e 's/(^|\| )sudo /\1/g' -e 's/^cmake --install build /cmake --install "$build" /' \
    -e "s#(^|[ '>=])/(opt/trq|etc/)#\\1$root/\\2#g" -e "s#prepare-dirs ftn\$#prepare-dirs $user#" \
    <<<"$line")
  if ! (eval "$run") >"$root/step.log" 2>&1; then
    cat "$root/step.log"
    check "the README's line runs: $line" false
  fi
done <<<"$steps"
install_line=$(grep '^sudo cmake --install build ' <<<"$steps")

# ---- the programs, the documents ---------------------------------------------
check "bin/trq2 is the built program" cmp -s "$prefix/bin/trq2" "$trq2"
check "bin/trq2 is executable" test -x "$prefix/bin/trq2"
check "bin/trq2-filebase is the built tool" cmp -s "$prefix/bin/trq2-filebase" "$tool"
check "bin/trq2-check is the built tool" cmp -s "$prefix/bin/trq2-check" "$checker"
check "bin/trq2-check is executable" test -x "$prefix/bin/trq2-check"
for f in TRQ.CFG TRQ.TPL MAGIC.LST TRASHCAN.LST SESSION.SRF REQUEST.REQ filebase.txt areas.txt README.md; do
  check "share/doc/trq2/examples/$f" cmp -s "$prefix/share/doc/trq2/examples/$f" "$src/examples/$f"
done
check "share/doc/trq2/README.md" cmp -s "$prefix/share/doc/trq2/README.md" "$src/README.md"
check "share/doc/trq2/copyright" test -s "$prefix/share/doc/trq2/copyright"
check "share/doc/trq2/changelog.gz" bash -c "zcat '$prefix/share/doc/trq2/changelog.gz' | grep -q '^trq2 ('"

# ---- the setup, laid out under the prefix ------------------------------------
# Every file of the package's setup, at its place under the prefix.
while IFS= read -r rel; do
  case $rel in usr/*) at=$prefix/${rel#usr/} ;; *) at=$prefix/$rel ;; esac
  check "the setup's /$rel is $at" test -f "$at"
done < <(cd "$src/packaging/root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
# No installed text names a path of the layout outside the prefix.
outside=$( (cd "$prefix" && grep -rlE "(^|[^A-Za-z0-9._/])/(etc|var|lib|usr)/([A-Za-z0-9._-]+/)*trq2" \
  etc lib share/trq2; for page in share/man/man1/*.gz; do
    zcat "$page" | grep -qE "(^|[^A-Za-z0-9._/])/(etc|var|lib|usr)/([A-Za-z0-9._-]+/)*trq2" && echo "$page"
  done) 2>&1)
check "no installed file names a path of the layout outside the prefix: $outside" test -z "$outside"
check "TRQ.CFG's file base is under the prefix" \
  grep -qx "TSPATH=$prefix/var/lib/trq2/filebase/" "$prefix/etc/trq2/TRQ.CFG"
check "TRQ.CFG's activity log is under the prefix" \
  grep -qx "LOGFILE=$prefix/var/log/trq2/trq2.log" "$prefix/etc/trq2/TRQ.CFG"
check "the wrapper is executable" test -x "$prefix/etc/trq2/trq2-binkd"
check "the wrapper starts the program of the program directory" \
  grep -qx "exec $prefix/var/lib/trq2/trq2 \"\$@\"" "$prefix/etc/trq2/trq2-binkd"
check "binkd.inc holds the exec line of the wrapper" \
  grep -qx "exec \"$prefix/etc/trq2/trq2-binkd \*S\" \*.req" "$prefix/etc/trq2/binkd.inc"
check "the binkd drop-in is in place" test -f "$root/etc/systemd/system/binkd.service.d/trq2.conf"
check "the cron line re-indexes under the prefix" grep -q " $prefix/lib/trq2/reindex\$" \
  "$root/etc/cron.d/trq2-opt"

# The program directory: the program, its configuration and TRQ.DOC beside
# it; the directories that trq2 writes belong to the user.
dir=$prefix/var/lib/trq2
check "var/lib/trq2/trq2 is bin/trq2" test "$dir/trq2" -ef "$prefix/bin/trq2"
check "var/lib/trq2/TRQ.CFG is etc/trq2/TRQ.CFG" test "$dir/TRQ.CFG" -ef "$prefix/etc/trq2/TRQ.CFG"
check "var/lib/trq2/TRQ.TPL is etc/trq2/TRQ.TPL" test "$dir/TRQ.TPL" -ef "$prefix/etc/trq2/TRQ.TPL"
check "var/lib/trq2/TRQ.DOC is share/trq2/TRQ.DOC" test "$dir/TRQ.DOC" -ef "$prefix/share/trq2/TRQ.DOC"
check "the program directory is sticky and the user's group may write it" \
  test "$(stat -c '%G %a' "$dir")" = "$(id -gn "$user") 1775"
for d in var/lib/trq2/filebase var/spool/trq2 var/log/trq2; do
  check "$d belongs to $user" test "$(stat -c %U "$prefix/$d")" = "$user"
done

# Started from the program directory, trq2 reads TRQ.CFG there (SRIF mode)
# and its usage text names the TRQ.DOC beside it.
out=$(cd / && "$dir/trq2" </dev/null 2>&1)
rc=$?
check "the installed trq2 exits with 1 without arguments (exit $rc)" test "$rc" -eq 1
check "the installed trq2 prints its usage text" grep -q "SRIF     TRQ2 <full path" <<<"$out"
check "it reads TRQ.CFG in the program directory (SRIF mode)" grep -q "operating in SRIF mode" <<<"$out"
check "its usage text names TRQ.DOC" grep -q "See TRQ.DOC for the correct setup" <<<"$out"
check "TRQ.DOC gives the exec line under the prefix" \
  grep -qF "exec \"$prefix/etc/trq2/trq2-binkd *S\" *.req" "$dir/TRQ.DOC"

# Installing again keeps the configuration that the sysop edited.
echo "; edited by the sysop" >>"$prefix/etc/trq2/TRQ.CFG"
rm "$prefix/share/trq2/TRQ.DOC"
run=$(sed -E -e 's/^sudo //' -e 's/^cmake --install build /cmake --install "$build" /' \
  -e "s#(^|[ '>=])/(opt/trq|etc/)#\\1$root/\\2#g" <<<"$install_line")
(eval "$run") >"$root/step.log" 2>&1
check "a second install keeps an edited TRQ.CFG" grep -qx "; edited by the sysop" "$prefix/etc/trq2/TRQ.CFG"
check "a second install puts TRQ.DOC back" test -f "$prefix/share/trq2/TRQ.DOC"

# ---- a request through the installed wrapper ---------------------------------
files=$root/work/files
mkdir -p "$files"
printf 'HELLO.TXT   A greeting\r\n' >"$files/FILES.BBS"
head -c 2000 /dev/urandom >"$files/HELLO.TXT"
chmod -R a+rX "$root/work"
printf 'area 1 General\n  dir %s\n' "$files" >>"$prefix/etc/trq2/areas.txt"
sed -i "s|^AREAS=\$|AREAS=$prefix/etc/trq2/areas.txt|" "$prefix/etc/default/trq2"
reindex=$(awk '{for (i = 7; i <= NF; i++) printf "%s%s", $i, (i < NF ? " " : "")}' "$root/etc/cron.d/trq2-opt")
as_user sh -c "$reindex"
check "the cron line's re-indexing builds the file base" test -f "$prefix/var/lib/trq2/filebase/FILESIDX.TS"
session=$root/work/session
mkdir -p "$session"
chown "$user" "$session"
printf 'HELLO.TXT\r\n' >"$session/1.req"
cat >"$session/1.srf" <<EOF
Sysop Carol Caller
AKA 2:5020/3@fidonet
RequestList $session/1.req
ResponseList $session/1.rsp
RemoteStatus UNPROTECTED
EOF
chmod a+rw "$session"/*
as_user env -i PATH=/usr/bin:/bin "$prefix/etc/trq2/trq2-binkd" "$session/1.srf" >"$session/console" 2>&1
rc=$?
check "the wrapper's trq2 ends with 0 (exit $rc): $(tail -n 3 "$session/console")" test "$rc" -eq 0
rsp=$(tr -d '\r' <"$session/1.rsp" 2>/dev/null)
check "the response list sends HELLO.TXT" grep -qx "+$files/HELLO.TXT" <<<"$rsp"
packet=$(sed -n 's/^-//p' <<<"$rsp")
check "the report packet is in var/spool/trq2 ($packet)" test -f "$packet" -a "$(dirname "$packet")" = "$prefix/var/spool/trq2"
check "the activity log is in var/log/trq2" grep -q "^Sent: HELLO.TXT (2000 bytes)" "$prefix/var/log/trq2/trq2.log"
check "the daily totals are in the program directory" test -f "$dir/TRQTODAY.DAT"
check "no run record is left" test -z "$(ls "$dir" | grep -i '\.run$')"
out=$(cd / && as_user "$prefix/bin/trq2-check" --program "$dir/trq2" --env "$prefix/etc/trq2/trq2-binkd" 2>&1)
rc=$?
check "trq2-check finds no error in the installed setup (exit $rc): $(grep '^ERROR' <<<"$out")" test "$rc" -eq 0

# ---- the setup check beside the program --------------------------------------
# The installed trq2-check checks the trq2 beside it, reads TRQ.CFG from its
# directory (there is none: an ERROR, exit 1) and writes nothing there.
before=$(ls -la "$prefix/bin")
out=$(cd / && env -i PATH=/usr/bin:/bin "$prefix/bin/trq2-check" 2>&1)
rc=$?
check "the installed trq2-check exits with 1 without a TRQ.CFG (exit $rc)" test "$rc" -eq 1
check "it checks the installed trq2 beside it" \
  grep -q "^OK  *program  *$prefix/bin/trq2: reads TRQ.CFG" <<<"$out"
check "it reports the missing TRQ.CFG as an ERROR" \
  grep -q "^ERROR  *TRQ.CFG  *trq2 prints \"Warning: configuration file $prefix/bin/TRQ.CFG not found\"" \
  <<<"$out"
check "it writes nothing into bin/" test "$before" = "$(ls -la "$prefix/bin")"
out=$("$prefix/bin/trq2-check" --help 2>&1)
rc=$?
check "trq2-check --help exits with 0 (exit $rc)" test "$rc" -eq 0
check "trq2-check --help prints its usage" grep -q "^usage: trq2-check" <<<"$out"

# ---- the manual pages ----------------------------------------------------------
if command -v man >/dev/null; then
  for page in trq2 trq2-filebase trq2-check; do
    warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    check "man renders $page(1) without warnings: $warnings" test -z "$warnings"
  done
  page=$(MANWIDTH=80 MANPAGER=cat man -M "$prefix/share/man" trq2-check 2>/dev/null | col -b)
  check "man -M <prefix>/share/man trq2-check finds the page" grep -q "^TRQ2-CHECK(1)" <<<"$page"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "WHAT IS CHECKED" ENVIRONMENT "EXIT STATUS" \
    EXAMPLES "SEE ALSO"; do
    check "trq2-check(1) section $section" grep -qx "$section" <<<"$page"
  done
  for option in --program --env --json; do
    check "trq2-check(1) tells of $option" grep -q -- "$option" <<<"$page"
  done
  check "trq2-check(1) names the program directory under the prefix" grep -q "$dir/trq2" <<<"$page"

  tool_page=$(MANWIDTH=80 MANPAGER=cat man -M "$prefix/share/man" trq2-filebase 2>/dev/null | col -b)
  check "man -M <prefix>/share/man trq2-filebase finds the page" \
    grep -q "^TRQ2-FILEBASE(1)" <<<"$tool_page"
  check "the tool's page tells of the index mode" grep -q "trq2-filebase index" <<<"$tool_page"
  check "the tool's page names its document under the prefix" \
    grep -q "$prefix/share/doc/trq2/trq2-filebase.md" <<<"$tool_page"

  page=$(MANWIDTH=80 MANPAGER=cat man -M "$prefix/share/man" trq2 2>/dev/null | col -b)
  check "man -M <prefix>/share/man trq2 finds the page" grep -q "^TRQ2(1)" <<<"$page"
  for section in NAME SYNOPSIS DESCRIPTION "SESSION MODES" FILES CONFIGURATION \
    "REPORT TEMPLATE" ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    check "section $section" grep -qx "$section" <<<"$page"
  done
  for key in SYSOPNAME ADDRESS MAGIC TSPATH LOGFILE TRASHCAN MAXFILES MAXKB MAXLEVEL \
    MAXFILES_SECURE MAXKB_SECURE MAXLEVEL_SECURE FREEFILES FREEMAGIC CHECKEXTENSION \
    SENDDUPENAME COPYLOCAL CCPKTPATH UPDATECOUNTERS PREPENDPLUS KEEPCHAR ERASECHAR SAMEFILE \
    REPORT SRIF AVOIDMULTI MAXFREQS MAXMATCHES MAXMAGICS; do
    check "key $key= is described with its default" \
      bash -c 'awk -v k="       $1=" "index(\$0, k) == 1 {f=1; next} f && /Default/ {print; exit} f && /^       [A-Z_]+=/ {exit}" <<<"$2" | grep -q Default' \
      _ "$key" "$page"
  done
  for text in TESSARAN TEMP "TRQ_DRIVE_A to TRQ_DRIVE_Z" "exec \"$prefix/etc/trq2/trq2-binkd \*S\" \*.req" \
    "$prefix/share/doc/trq2/examples"; do
    check "the page tells of $text" grep -q "$text" <<<"$page"
  done
  for code in 0 1 2 3; do
    check "exit code $code" grep -qE "^       $code +[A-Z]" <<<"$page"
  done
else
  check "man is installed (scripts/check installs man-db)" false
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
