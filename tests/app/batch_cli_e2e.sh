#!/usr/bin/env bash
# The command line as scripts use it: help and version on standard output
# with exit 0, for the program and every command; --opt=value beside
# --opt value; -- before a folder that starts with a dash; results on
# standard output and a failed write of them an error; the manual page made
# from the same text as --help.
#
# usage: batch_cli_e2e.sh BRINDLECAST_BATCH
set -uo pipefail

BATCH=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-cli-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- help and version ---------------------------------------------------------
for args in "--help" "-h" "help"; do
  "$BATCH" $args >"$WORK/out" 2>"$WORK/err" || fail "$args exited $?"
  grep -q '^usage: brindlecast-batch COMMAND' "$WORK/out" || fail "$args printed no usage on stdout"
  [ -s "$WORK/err" ] && fail "$args wrote to stderr: $(cat "$WORK/err")"
done
"$BATCH" --version >"$WORK/out" 2>&1 || fail "--version exited $?"
grep -qE '^brindlecast-batch [0-9]+\.[0-9]+' "$WORK/out" || fail "--version printed: $(cat "$WORK/out")"
"$BATCH" >"$WORK/out" 2>"$WORK/err"
[ $? -eq 2 ] || fail "no command: exit status is not 2"
commands=$("$BATCH" --help | sed -n '/^commands:/,/^options:/p' | grep -E '^  [a-z]' | awk '{print $1}' | grep -v '^help$')
[ -n "$commands" ] || fail "--help lists no commands"
for c in $commands; do
  for h in --help -h; do
    "$BATCH" "$c" $h >"$WORK/out" 2>"$WORK/err" || fail "$c $h exited $?: $(cat "$WORK/err")"
    grep -q "^usage: brindlecast-batch $c" "$WORK/out" || fail "$c $h printed no usage of $c on stdout"
  done
  # Every option of the command's usage line is explained in its help.
  for opt in $(head -1 "$WORK/out" | grep -oE '(^|[^a-z-])--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+' | sort -u); do
    grep -qE "^  $opt( |,|$)" "$WORK/out" || fail "$c --help does not explain $opt"
  done
done

# ---- bash completion knows every command and option ------------------------------
COMPLETION=$(dirname "$0")/../../resources/packaging/brindlecast-batch.bash-completion
for c in $commands; do
  grep -qE "(^|[\" ])$c([\" )]|$)" "$COMPLETION" || fail "bash completion lacks the command $c"
  "$BATCH" "$c" --help | head -1 | grep -oE -- '--[a-z][a-z-]*' | sort -u | while read -r opt; do
    awk -v c="$c" '$1 == c")" {on=1} on {print} on && /;;/ {exit}' "$COMPLETION" | grep -q -- "$opt" ||
      echo "$c $opt"
  done >>"$WORK/missing"
done
[ -s "$WORK/missing" ] && fail "bash completion lacks options: $(tr '\n' ' ' <"$WORK/missing")"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  # The script loads and completes a command name.
  got=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_WORDS=(brindlecast-batch cr); COMP_CWORD=1; COMP_LINE="brindlecast-batch cr"; COMP_POINT=${#COMP_LINE}
    _brindlecast_batch; echo "${COMPREPLY[*]}"' _ "$COMPLETION" 2>&1)
  [ "$got" = crop ] || fail "completion of 'cr' gave: $got"
fi

# ---- option spellings -----------------------------------------------------------
mkdir -p "$WORK/school/3A" "$WORK/-odd/3A"
printf 'x' >"$WORK/school/3A/Ann Bell.jpg"
printf 'x' >"$WORK/-odd/3A/Ben Cole.jpg"
"$BATCH" scan "$WORK/school" >"$WORK/plain.txt" 2>/dev/null || fail "scan exited $?"
grep -q '3A' "$WORK/plain.txt" || fail "scan listed no class: $(cat "$WORK/plain.txt")"
(cd "$WORK" && "$BATCH" scan -- -odd >"$WORK/dash.txt" 2>"$WORK/err") || fail "scan -- -odd: $(cat "$WORK/err")"
grep -q '3A' "$WORK/dash.txt" || fail "scan -- -odd listed no class"
"$BATCH" project "$WORK/none.lsproj" --preset="no such preset" >/dev/null 2>"$WORK/err"
grep -q 'Unknown option' "$WORK/err" && fail "--preset=VALUE not understood: $(cat "$WORK/err")"

# ---- results that cannot be written ----------------------------------------------
if [ -w /dev/full ]; then
  "$BATCH" scan "$WORK/school" >/dev/full 2>"$WORK/err"
  [ $? -eq 1 ] || fail "scan > /dev/full did not exit 1"
  grep -q 'Could not write the results to standard output' "$WORK/err" || fail "no message for /dev/full: $(cat "$WORK/err")"
  "$BATCH" --help >/dev/full 2>/dev/null && fail "--help > /dev/full exited 0"
fi

# ---- the manual page says what --help says -----------------------------------------
"$BATCH" --manual-page >"$WORK/page.1" || fail "--manual-page exited $?"
grep -q '^\.TH "BRINDLECAST\\-BATCH" 1' "$WORK/page.1" || fail "manual page header"
for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
  grep -q "^\.SH $section\$" "$WORK/page.1" || fail "manual page lacks $section"
done
for c in $commands; do
  grep -qF ".B ${c//-/\\-}" "$WORK/page.1" || fail "manual page lacks the command $c"
done
if command -v man >/dev/null; then
  MANWIDTH=100 man -l "$WORK/page.1" 2>"$WORK/man.err" | grep -q 'EXIT STATUS' || fail "man cannot read the page: $(cat "$WORK/man.err")"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the command line answers as scripts expect"
