#!/usr/bin/env bash
# Starts the built program on the test display and ends it with SIGTERM, SIGINT and SIGHUP in
# turn: each must end it as closing its window does (the quit traced, the window gone, exit status
# 0, no leak, assertion or sanitizer report), within 2 s (more in instrumented builds). A signal the
# program was started with ignored (nohup) must stay ignored.
set -u
program="$1"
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

limit_tenths=20
[ "${LUMORA_TEST_TIME_SCALE:-1}" != "1" ] && limit_tenths=200

# Starts the program with the given signal dispositions (a script's background job ignores SIGINT;
# a terminal's foreground job does not) and waits until its start-up is over.
start() {
    env "$@" "$program" >"$log" 2>&1 &
    app_pid=$!
    if [ -z "$(lumora_find_window)" ]; then
        echo "FAIL: no visible window named Lumora"; cat "$log"; exit 1
    fi
    lumora_wait_started "$log"
}

# Waits up to the limit for the program to end; sets status, empty when it still runs.
wait_for_end() {
    status=""
    for _ in $(seq "$limit_tenths"); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid"; status=$?; app_pid=""; return
        fi
        sleep 0.1
    done
}

for signal in TERM INT HUP; do
    start --default-signal=INT,TERM,HUP
    sent=$(date +%s%N)
    kill -s "$signal" "$app_pid"
    wait_for_end
    elapsed=$(( ($(date +%s%N) - sent) / 1000000 ))
    if [ -z "$status" ]; then
        echo "FAIL: SIG$signal did not end the program within $((limit_tenths / 10)) s"; tail -20 "$log"; exit 1
    fi
    if [ "$status" -ne 0 ]; then
        echo "FAIL: SIG$signal: exit status $status"; tail -20 "$log"; exit 1
    fi
    if ! grep -aq "^Quit on SIG$signal\$" "$log"; then
        echo "FAIL: SIG$signal: the quit is not in the trace"; tail -20 "$log"; exit 1
    fi
    if grep -aE "Leaked objects detected|JUCE Assertion failure|ERROR: AddressSanitizer|runtime error:|ThreadSanitizer" "$log"; then
        echo "FAIL: SIG$signal: leak, assertion or sanitizer report"; exit 1
    fi
    if [ -n "$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null)" ]; then
        echo "FAIL: SIG$signal: a window named Lumora is still shown"; exit 1
    fi
    echo "SIG$signal: exit status 0 after $elapsed ms"
done

# Started with SIGHUP ignored (nohup): a hangup changes nothing, SIGTERM still ends it cleanly.
start --default-signal=INT,TERM --ignore-signal=HUP
kill -s HUP "$app_pid"
sleep 1
if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "FAIL: SIGHUP ended a program started with it ignored"; tail -20 "$log"; exit 1
fi
kill -s TERM "$app_pid"
wait_for_end
if [ "${status:-1}" != "0" ]; then
    echo "FAIL: SIGTERM after an ignored SIGHUP: exit status ${status:-none}"; tail -20 "$log"; exit 1
fi
echo "PASS: SIGTERM, SIGINT and SIGHUP end the program as closing its window does; an ignored SIGHUP stays ignored"
