#!/usr/bin/env bash
# A window manager that starts after the player's window is up, or restarts under it: closing the
# window then (Alt+F4, the window manager's own close) ends the player cleanly, status 0. A
# display of the test's own, with no window manager until the test starts one.
set -u
program="$1"
work=$(mktemp -d)
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($case): $*"; tail -20 "$work/log"; exit 1; }

for n in $(seq 140 200); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

source "$(dirname "$0")/lib.sh"
tenths=100
[ "${LUMORA_TEST_TIME_SCALE:-1}" != "1" ] && tenths=300

start_wm() {
    openbox --sm-disable "$@" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
        sleep 0.1
    done
    fail "the window manager did not start"
}

for case in "started after the window" "restarted under the window"; do
    # Each case on a display where no window manager has run yet: the display resets when its
    # last client leaves, and forgets the atoms a window manager made.
    HOME="$work" XDG_RUNTIME_DIR="$work" "$program" >"$work/log" 2>&1 &
    app_pid=$!
    wid=$(lumora_find_window)
    [ -n "$wid" ] || fail "no visible window named Lumora"
    lumora_wait_started "$work/log"

    start_wm
    if [ "$case" = "restarted under the window" ]; then
        old_wm=$wm_pid
        start_wm --replace
        wait "$old_wm" 2>/dev/null
    fi
    # A window manager that has just started may not manage the window yet when the key comes
    # (a busy machine, an instrumented build): the key is pressed again until the player ends.
    status=""
    for _ in $(seq 10); do
        timeout 5 xdotool windowactivate --sync "$wid" key alt+F4 2>/dev/null
        for _ in $(seq $((tenths / 5))); do
            if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break 2; fi
            sleep 0.1
        done
    done
    [ -n "$status" ] || fail "the player did not quit after Alt+F4"
    app_pid=""
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -q "Audio out" "$work/log" || fail "no trace of the audio output"
    echo "$case: closed with Alt+F4, exit status 0"

    kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; wm_pid=""
    sleep 0.5
done
echo "PASS: a window manager started or restarted after the window closes the player cleanly"
