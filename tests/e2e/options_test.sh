#!/usr/bin/env bash
# The built program's options, without a display (they are answered before one is asked for):
# --help and --version print to standard output and exit 0; an unknown option is named in one
# line on standard error, with status 2, and nothing starts.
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
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
[ -s "$work/out" ] && fail "wrote to standard output: $(head -2 "$work/out")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "$(wc -l <"$work/err") lines on standard error"
grep -q -- "unknown option --loud" "$work/err" || fail "standard error says '$(cat "$work/err")'"

[ "$failed" -eq 0 ] || exit 1
echo "PASS: --help and --version answer, an unknown option is named and refused"
