#!/usr/bin/env bash
# Start-up of the player beside another desktop player, both started the same way (a fresh
# home, the same display): time from process start to the first paint of the main window, and
# resident memory 2 s after that paint and its peak until then; medians of several runs,
# printed as table rows.
# Usage: startup.sh <player> [other player command] [runs]
set -u
player="$1"
other="${2:-audacious}"
runs="${3:-5}"
: "${DISPLAY:?a display is needed}"

# The window counts as painted once it shows more than a handful of colours (a blank window
# has one or two).
painted() {
    local colours
    colours=$(xwd -silent -id "$1" 2>/dev/null | xwdtopnm 2>/dev/null | ppmhist -noheader 2>/dev/null | wc -l)
    [ "${colours:-0}" -gt 8 ]
}

# Prints "milliseconds-to-first-paint resident-kB peak-resident-kB" for one run of the command.
measure() {
    local home pid start wid now ms rss hwm
    home=$(mktemp -d)
    start=$(date +%s%N)
    HOME="$home" "$@" >/dev/null 2>&1 &
    pid=$!
    ms=""
    for _ in $(seq 600); do
        wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
        if [ -n "$wid" ] && painted "$wid"; then
            now=$(date +%s%N); ms=$(( (now - start) / 1000000 )); break
        fi
        sleep 0.01
    done
    sleep 2
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    kill "$pid" 2>/dev/null; sleep 0.5; kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    rm -rf "$home"
    echo "${ms:-timeout} ${rss:-0} ${hwm:-0}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
    local name="$1"; shift
    local results=()
    for _ in $(seq "$runs"); do results+=("$(measure "$@")"); done
    local ms rss hwm
    ms=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
    rss=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
    hwm=$(printf '%s\n' "${results[@]}" | awk '{print $3}' | median)
    printf '| start-up to first paint, %s (median of %d) | %s ms | |\n' "$name" "$runs" "$ms"
    printf '| resident memory after start-up, %s (median of %d) | %s MB | |\n' "$name" "$runs" "$((rss / 1024))"
    printf '| peak resident memory during start-up, %s (median of %d) | %s MB | |\n' "$name" "$runs" "$((hwm / 1024))"
}

report "Lumora Trova" "$player"
if command -v "${other%% *}" >/dev/null; then
    # shellcheck disable=SC2086
    report "$other" $other
else
    echo "| start-up of $other | not installed | |"
fi
