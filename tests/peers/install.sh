#!/usr/bin/env bash
# cmake --install into a scratch prefix: the program, the file-base tool, the
# setup check beside the program, the manual pages (rendered by man without
# warnings, every configuration key in trq2's) and the examples.
#
# Usage: install.sh <trq2> <trq2-filebase> <source dir>; the build directory
# is the directory of <trq2>.
set -uo pipefail

trq2=$(realpath "$1")
tool=$(realpath "$2")
src=$(realpath "$3")
build=$(dirname "$trq2")
checker=$(dirname "$tool")/trq2-check

passed=0
failed=0
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/trq2-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  echo "0 passed, 1 failed"
  exit 1
fi
rm -f "$prefix.log"

check "bin/trq2 is the built program" cmp -s "$prefix/bin/trq2" "$trq2"
check "bin/trq2 is executable" test -x "$prefix/bin/trq2"
check "bin/trq2-filebase is the built tool" cmp -s "$prefix/bin/trq2-filebase" "$tool"
check "bin/trq2-check is the built tool" cmp -s "$prefix/bin/trq2-check" "$checker"
check "bin/trq2-check is executable" test -x "$prefix/bin/trq2-check"
check "the manual page is share/man/man1/trq2.1" cmp -s "$prefix/share/man/man1/trq2.1" "$src/docs/trq2.1"
check "the tool's manual page is share/man/man1/trq2-filebase.1" \
  cmp -s "$prefix/share/man/man1/trq2-filebase.1" "$src/docs/trq2-filebase.1"
check "the manual page is share/man/man1/trq2-check.1" \
  cmp -s "$prefix/share/man/man1/trq2-check.1" "$src/docs/trq2-check.1"
for f in TRQ.CFG TRQ.TPL MAGIC.LST TRASHCAN.LST SESSION.SRF REQUEST.REQ filebase.txt areas.txt README.md; do
  check "share/doc/trq2/examples/$f" cmp -s "$prefix/share/doc/trq2/examples/$f" "$src/examples/$f"
done
check "share/doc/trq2/README.md" cmp -s "$prefix/share/doc/trq2/README.md" "$src/README.md"

# The installed program starts: without arguments it prints its usage text and
# exits with 1.
out=$(cd "$prefix" && "$prefix/bin/trq2" </dev/null 2>&1)
rc=$?
check "the installed trq2 exits with 1 without arguments (exit $rc)" test "$rc" -eq 1
check "the installed trq2 prints its usage text" grep -q "SRIF     TRQ2 <full path" <<<"$out"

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

# trq2-check's manual page renders without warnings and is found under the
# prefix.
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/trq2-check.1" 2>&1 >/dev/null)
  check "man renders trq2-check(1) without warnings: $warnings" test -z "$warnings"
  page=$(MANWIDTH=80 MANPAGER=cat man -M "$prefix/share/man" trq2-check 2>/dev/null | col -b)
  check "man -M <prefix>/share/man trq2-check finds the page" grep -q "^TRQ2-CHECK(1)" <<<"$page"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "WHAT IS CHECKED" ENVIRONMENT "EXIT STATUS" \
    EXAMPLES "SEE ALSO"; do
    check "trq2-check(1) section $section" grep -qx "$section" <<<"$page"
  done
  for option in --program --env --json; do
    check "trq2-check(1) tells of $option" grep -q -- "$option" <<<"$page"
  done
fi

# The manual page renders without warnings, and is found under the prefix.
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/trq2.1" 2>&1 >/dev/null)
  check "man renders trq2(1) without warnings: $warnings" test -z "$warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/trq2-filebase.1" 2>&1 >/dev/null)
  check "man renders trq2-filebase(1) without warnings: $warnings" test -z "$warnings"
  tool_page=$(MANWIDTH=80 MANPAGER=cat man -M "$prefix/share/man" trq2-filebase 2>/dev/null | col -b)
  check "man -M <prefix>/share/man trq2-filebase finds the page" \
    grep -q "^TRQ2-FILEBASE(1)" <<<"$tool_page"
  check "the tool's page tells of the index mode" grep -q "trq2-filebase index" <<<"$tool_page"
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
  for text in TESSARAN TEMP "TRQ_DRIVE_A to TRQ_DRIVE_Z" 'exec "/opt/trq/trq2-binkd \*S" \*.req'; do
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
