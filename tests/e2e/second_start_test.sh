#!/usr/bin/env bash
# A second start with songs hands them to the player already running for this user and desktop,
# and ends with status 0 without a window of its own; the running player's set grows by those
# songs, in their order. A start with its own runtime folder is a player of its own.
set -u
program="$1"
xclose="$2"
: "${DISPLAY:?a display is needed (the test command starts Xvfb)}"

work=$(mktemp -d)
source "$(dirname "$0")/../../scripts/env.sh"
source "$(dirname "$0")/lib.sh"
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${other_pid:-}" ] && kill -9 "$other_pid" 2>/dev/null
    [ -n "${LUMORA_WM_PID:-}" ] && kill "$LUMORA_WM_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
lumora_ensure_window_manager || exit 1

export XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
for name in one two three; do
    sox -q -n -r 44100 -c 2 -b 16 "$work/$name.wav" synth 0.2 sine 440 2>/dev/null
done

"$program" "$work/one.wav" >"$work/first.log" 2>&1 &
app_pid=$!
wid=$(lumora_find_window)
if [ -z "$wid" ]; then
    echo "FAIL: no visible window named Lumora"; cat "$work/first.log"; exit 1
fi
lumora_wait_started "$work/first.log"

limit=10
[ "${LUMORA_TEST_TIME_SCALE:-1}" != "1" ] && limit=60
start=$(date +%s%N)
timeout "$limit" "$program" "$work/two.wav" "$work/three.wav" >"$work/second.log" 2>&1
status=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
if [ "$status" -ne 0 ]; then
    echo "FAIL: the second start ended with status $status"; cat "$work/second.log"; exit 1
fi
echo "second start handed its songs over and ended in $ms ms"

# The first player adds them (each added song writes one line: "<title> by <artist> Key: ...").
for _ in $(seq 50); do
    [ "$(grep -c ' by  Key: ' "$work/first.log")" -ge 3 ] && break
    sleep 0.1
done
added=$(grep -c ' by  Key: ' "$work/first.log")
if [ "$added" -ne 3 ]; then
    echo "FAIL: the running player has $added songs, not 3"; cat "$work/first.log"; exit 1
fi
windows=$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null | wc -l)
if [ "$windows" -ne 1 ]; then
    echo "FAIL: $windows windows named Lumora"; exit 1
fi

# Another runtime folder (another desktop, another test run): a player of its own.
XDG_RUNTIME_DIR="$work/elsewhere" "$program" >"$work/other.log" 2>&1 &
other_pid=$!
mkdir -p -m 700 "$work/elsewhere"
for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null | wc -l)" -eq 2 ] && break
    sleep 0.1
done
if [ "$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null | wc -l)" -ne 2 ]; then
    echo "FAIL: a start with its own runtime folder did not open its own window"; cat "$work/other.log"; exit 1
fi
kill -TERM "$other_pid"; wait "$other_pid"; other_pid=""

lumora_close_and_wait "$xclose" "$wid" "$app_pid"
if [ "${LUMORA_EXIT_STATUS:-}" != "0" ]; then
    echo "FAIL: the player did not end cleanly (${LUMORA_EXIT_STATUS:-still running})"; exit 1
fi
app_pid=""
echo "PASS: one player, three songs, the second start ended with status 0 in $ms ms"
