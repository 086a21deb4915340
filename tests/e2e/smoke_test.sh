#!/usr/bin/env bash
# Starts the built program on the test display, finds the window "Lumora", checks its content
# size, closes it as a user would (the window manager's delete request), and expects a clean exit.
set -u
program="$1"
xclose="$2"
: "${DISPLAY:?a display is needed (the test command starts Xvfb)}"

log=$(mktemp)
source "$(dirname "$0")/../../scripts/env.sh"
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${LUMORA_WM_PID:-}" ] && kill "$LUMORA_WM_PID" 2>/dev/null
    rm -f "$log"
}
trap cleanup EXIT
lumora_ensure_window_manager || exit 1

"$program" --some-argument >"$log" 2>&1 &
app_pid=$!

wid=""
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Lumora$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
done
if [ -z "$wid" ]; then
    echo "FAIL: no visible window named Lumora"; cat "$log"; exit 1
fi

size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
if [ "$size" != "730x800" ]; then
    echo "FAIL: window content is $size, expected 730x800"; exit 1
fi
echo "window $wid is $size"

# Start-up is over when the connection panel's first notification has reached the application:
# its output choice writes an empty trace line.
for _ in $(seq 300); do grep -q '^$' "$log" && break; sleep 0.1; done

"$xclose" "$wid"

# JUCE 7.0.5 can leave a client message in Xlib's queue until the next X event reaches the
# program; a second close request after 2 s is that next event, as a user's second click would be.
status=""
for i in $(seq 100); do
    [ $((i % 20)) -eq 0 ] && { echo "close request repeated"; "$xclose" "$wid"; }
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"; status=$?; break
    fi
    sleep 0.1
done
if [ -z "$status" ]; then
    echo "FAIL: the program did not quit within 10 s of the close"; grep -av BadAtom "$log" | tail -20; exit 1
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
echo "PASS: window shown at 730x800, closed, exit status 0"
