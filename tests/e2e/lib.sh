# Shared by the end-to-end tests that start the program: finding its window and closing it as a
# user would.

# Prints the id of the visible window named "Lumora" (the title goes on with the audio output
# after a dash), waiting up to 10 s; nothing when none shows.
lumora_find_window() {
    local wid=""
    for _ in $(seq 100); do
        wid=$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null | head -1)
        [ -n "$wid" ] && break
        sleep 0.1
    done
    echo "$wid"
}

# Start-up is over when the connection panel's first notification has reached the application:
# its output choice writes an empty trace line (in the log file $1).
lumora_wait_started() {
    for _ in $(seq 300); do grep -q '^$' "$1" && return; sleep 0.1; done
}

# Sends window $2 the window manager's close request with the tool $1, once, and waits for process
# $3 (a child of the caller) to end: 10 s, 30 s in instrumented builds (LUMORA_TEST_TIME_SCALE).
# Sets LUMORA_EXIT_STATUS, empty when it still runs; then prints where its threads are.
lumora_close_and_wait() {
    local xclose="$1" wid="$2" pid="$3" i tenths=100
    [ "${LUMORA_TEST_TIME_SCALE:-1}" != "1" ] && tenths=300
    LUMORA_EXIT_STATUS=""
    # One request: the program handles it even when Xlib has read it early (no second event needed).
    "$xclose" "$wid"
    for i in $(seq "$tenths"); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"; LUMORA_EXIT_STATUS=$?; return
        fi
        sleep 0.1
    done
    if command -v gdb >/dev/null; then
        echo "the program still runs; its threads:"
        gdb -p "$pid" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E "^(Thread|#)"
    fi
}
