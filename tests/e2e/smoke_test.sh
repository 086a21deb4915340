#!/usr/bin/env bash
# Starts the built program on the test display, finds the window "Lumora", checks its content
# size, closes it as a user would (the window manager's delete request), and expects a clean exit.
set -u
program="$1"
xclose="$2"
: "${DISPLAY:?a display is needed (the test command starts Xvfb)}"

log=$(mktemp)
source "$(dirname "$0")/../../scripts/env.sh"
source "$(dirname "$0")/lib.sh"
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${LUMORA_WM_PID:-}" ] && kill "$LUMORA_WM_PID" 2>/dev/null
    rm -f "$log"
}
trap cleanup EXIT
lumora_ensure_window_manager || exit 1

"$program" --some-argument >"$log" 2>&1 &
app_pid=$!

wid=$(lumora_find_window)
if [ -z "$wid" ]; then
    echo "FAIL: no visible window named Lumora"; cat "$log"; exit 1
fi

size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
if [ "$size" != "730x800" ]; then
    echo "FAIL: window content is $size, expected 730x800"; exit 1
fi
echo "window $wid is $size"

lumora_wait_started "$log"
lumora_close_and_wait "$xclose" "$wid" "$app_pid"
status="$LUMORA_EXIT_STATUS"
if [ -z "$status" ]; then
    echo "FAIL: the program did not quit after the close"; grep -av BadAtom "$log" | tail -20; exit 1
fi
app_pid=""
if [ "$status" -ne 0 ]; then
    echo "FAIL: exit status $status"; cat "$log"; exit 1
fi
if grep -E "Leaked objects detected|ERROR: AddressSanitizer|runtime error:|ThreadSanitizer" "$log"; then
    echo "FAIL: leak or sanitizer report"; exit 1
fi
if ! grep -q "PlaylistRoll resized()" "$log"; then
    echo "FAIL: no trace on standard output"; cat "$log"; exit 1
fi
if [ "$(grep -c -- "unknown option --some-argument ignored" "$log")" -ne 1 ]; then
    echo "FAIL: the unknown option is not named once"; head -5 "$log"; exit 1
fi
echo "PASS: window shown at 730x800, closed, exit status 0"
