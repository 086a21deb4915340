#!/usr/bin/env bash
# Start-up of the player beside another desktop player, both started the same way (a fresh
# home, the same display): time from process start to the first paint of the main window,
# resident memory 2 s after that paint and its peak until then, and the processor time the idle
# program then takes over 10 s (user + system, in the kernel's clock ticks of 10 ms); medians of
# several runs, printed as table rows.
# Usage: startup.sh <xfirstpaint> <player> [other player command] [runs]
# xfirstpaint (built from bench/xfirstpaint.c) watches for the first paint every 2 ms.
set -u
firstpaint="$1"
player="$2"
other="${3:-audacious}"
runs="${4:-5}"
: "${DISPLAY:?a display is needed}"

# User + system processor time of a process so far, in milliseconds.
cpu_ms() {
    awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print int(($12 + $13) * 1000 / tick) }' "/proc/$1/stat" 2>/dev/null
}

# Prints "milliseconds-to-first-paint resident-kB peak-resident-kB idle-cpu-ms" for one run of
# the command.
measure() {
    local home pid start ms rss hwm cpu0 cpu1 idle
    home=$(mktemp -d)
    start=$(date +%s%N)
    HOME="$home" "$@" >/dev/null 2>&1 &
    pid=$!
    ms=$("$firstpaint" "$pid" "$start" 20000)
    [ "$ms" = "timeout" ] && ms=""
    sleep 2
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    cpu0=$(cpu_ms "$pid")
    sleep 10
    cpu1=$(cpu_ms "$pid")
    idle=""
    [ -n "$cpu0" ] && [ -n "$cpu1" ] && idle=$((cpu1 - cpu0))
    kill "$pid" 2>/dev/null; sleep 0.5; kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    rm -rf "$home"
    echo "${ms:-timeout} ${rss:-0} ${hwm:-0} ${idle:-gone}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {
    local name="$1"; shift
    local results=()
    for _ in $(seq "$runs"); do results+=("$(measure "$@")"); done
    local ms rss hwm idle
    ms=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
    rss=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
    hwm=$(printf '%s\n' "${results[@]}" | awk '{print $3}' | median)
    idle=$(printf '%s\n' "${results[@]}" | awk '{print $4}' | median)
    printf '| start-up to first paint, %s (median of %d) | %s ms | |\n' "$name" "$runs" "$ms"
    printf '| resident memory after start-up, %s (median of %d) | %s MB | |\n' "$name" "$runs" "$((rss / 1024))"
    printf '| peak resident memory during start-up, %s (median of %d) | %s MB | |\n' "$name" "$runs" "$((hwm / 1024))"
    printf '| processor time idle over 10 s from 2 s after first paint, %s (median of %d) | %s ms | |\n' "$name" "$runs" "$idle"
}

report "Lumora Trova" "$player"
if command -v "${other%% *}" >/dev/null; then
    # shellcheck disable=SC2086
    report "$other" $other
else
    echo "| start-up of $other | not installed | |"
fi
