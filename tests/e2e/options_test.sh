#!/usr/bin/env bash
# The built program's options, without a display (they are answered before one is asked for):
# --help and --version print to standard output and exit 0; an unknown option is named in one
# line on standard error and changes nothing: the player goes on to start (here it finds no
# display, says so and ends with status 1, as without the option).
set -u
program="$1"
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL ($case): $*"; failed=1; }

run() { env -u DISPLAY HOME="$work" timeout 10 "$program" "$@" >"$work/out" 2>"$work/err"; }

case="--help"
run --help; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "^Usage: $name \[OPTION\]" "$work/out" || fail "no usage line: $(head -2 "$work/out")"
grep -q -- "--version" "$work/out" || fail "the help does not list --version"
[ -s "$work/err" ] && fail "wrote to standard error: $(head -2 "$work/err")"

case="--version"
run --version; status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$work/out")" = "Lumora Trova 1.0.0" ] || fail "printed '$(cat "$work/out")'"

case="--loud"
run song.wav --loud; status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1 (no display)"
[ -s "$work/out" ] && fail "wrote to standard output: $(head -2 "$work/out")"
[ "$(wc -l <"$work/err")" -eq 2 ] || fail "$(wc -l <"$work/err") lines on standard error"
[ "$(head -1 "$work/err")" = "$name: unknown option --loud ignored ($name --help lists the options)" ] \
    || fail "standard error says '$(head -1 "$work/err")'"
grep -q "no X display" "$work/err" || fail "the player did not go on to look for a display"

[ "$failed" -eq 0 ] || exit 1
echo "PASS: --help and --version answer, an unknown option is named and ignored"
