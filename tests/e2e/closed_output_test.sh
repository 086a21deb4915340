#!/usr/bin/env bash
# Starts the built program with its standard output piped into `head -c 1`, which reads one byte
# and ends: the trace's later lines then go to a pipe nobody reads. The program must still run
# 2 s later, and closing its window must end it with exit status 0 (not 141, killed by SIGPIPE).
set -u
program="$1"
xclose="$2"
: "${DISPLAY:?a display is needed (the test command starts Xvfb)}"

work=$(mktemp -d)
source "$(dirname "$0")/../../scripts/env.sh"
source "$(dirname "$0")/lib.sh"
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${head_pid:-}" ] && kill "$head_pid" 2>/dev/null
    [ -n "${LUMORA_WM_PID:-}" ] && kill "$LUMORA_WM_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
lumora_ensure_window_manager || exit 1

# A player of its own, whatever else runs on this display.
export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Through a named pipe rather than `program | head`, so that the program is a child of this
# script whose exit status `wait` gives.
mkfifo "$work/out"
head -c 1 <"$work/out" >"$work/first-byte" &
head_pid=$!
"$program" >"$work/out" 2>"$work/err" &
app_pid=$!

wid=$(lumora_find_window)
if [ -z "$wid" ] && ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    echo "FAIL: the program ended with status $? before its window showed"; cat "$work/err"; exit 1
fi
if [ -z "$wid" ]; then
    echo "FAIL: no visible window named Lumora"; cat "$work/err"; exit 1
fi

wait "$head_pid"
head_pid=""
if [ ! -s "$work/first-byte" ]; then
    echo "FAIL: head read nothing from the program's standard output"; exit 1
fi

sleep 2
if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid"
    echo "FAIL: the program ended ($?) within 2 s of its standard output closing"; cat "$work/err"; exit 1
fi

lumora_close_and_wait "$xclose" "$wid" "$app_pid"
status="$LUMORA_EXIT_STATUS"
if [ -z "$status" ]; then
    echo "FAIL: the program did not quit after the close"; tail -20 "$work/err"; exit 1
fi
app_pid=""
if [ "$status" -ne 0 ]; then
    echo "FAIL: exit status $status"; tail -20 "$work/err"; exit 1
fi
if grep -E "Leaked objects detected|ERROR: AddressSanitizer|runtime error:|ThreadSanitizer" "$work/err"; then
    echo "FAIL: leak or sanitizer report"; exit 1
fi
echo "PASS: the program outlived the reader of its standard output and quit with status 0"
