#!/usr/bin/env bash
# What the built program costs as a musician runs it: its processor time over 10 s playing an MP3
# into a JACK server (the dummy driver, so no sound card is needed) with the main window and the
# stage view open, then over 10 s stopped with the same set, each with the threads that took most
# (time on a processor from /proc/<pid>/task/*/schedstat). A fresh home, a session bus and a JACK
# server of its own; play is pressed through the desktop's media controls (playerctl).
# Usage: playing.sh <player> <song.mp3>
set -u
player="$1"
song="$2"
: "${DISPLAY:?a display is needed}"

home=$(mktemp -d)
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime" JACK_DEFAULT_SERVER="lumora-bench-$$"
mkdir -p "$XDG_CONFIG_HOME/lumora-trova" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo '<STAGEVIEW x="40" y="40" width="960" height="540" fullScreen="0" open="1"/>' >"$XDG_CONFIG_HOME/lumora-trova/stage-view.xml"

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
bus_pid=$(echo "$bus" | sed -n 2p)
jackd --no-realtime -d dummy -r 48000 -p 1024 >/dev/null 2>&1 &
jack_pid=$!
sleep 2

"$player" "$song" >"$home/trace.txt" 2>&1 &
pid=$!
sleep 5

# "tid name ms" for every thread of the process: its time on a processor so far.
threads_ms() {
    for task in /proc/"$pid"/task/*; do
        name=$(tr ' ' '_' <"$task/comm")
        [ "${task##*/}" = "$pid" ] && name="message-thread"
        printf '%s %s %s\n' "${task##*/}" "$name" "$(awk '{ printf "%.1f", $1 / 1e6 }' "$task/schedstat")"
    done 2>/dev/null
}

# "total-ms (name ms, ...)" over 10 s, the threads of one name added up.
measure() {
    local before after
    before=$(threads_ms)
    sleep 10
    after=$(threads_ms)
    awk 'FNR == NR { was[$1] = $3; next }
         { d = $3 - ($1 in was ? was[$1] : 0); total += d; by[$2] += d }
         END { for (n in by) if (by[n] >= 1) parts = parts sprintf("%s%s %.1f ms", parts == "" ? "" : ", ", n, by[n]);
               printf "%.1f ms (%s)", total, parts }' <(echo "$before") <(echo "$after")
}

playerctl --player=LumoraTrova play
sleep 2
output=$(grep -m1 '^Audio out' "$home/trace.txt")
playing=$(measure)
playerctl --player=LumoraTrova stop
sleep 2
stopped=$(measure)

printf '| the program playing an MP3 into JACK for 10 s, main window and stage view open (%s) | %s | <= 150 ms |\n' "$output" "$playing"
printf '| the program stopped for 10 s with the same set and windows | %s | 0 ms but the audio output watch |\n' "$stopped"

kill "$pid"; wait "$pid" 2>/dev/null
kill "$jack_pid" "$bus_pid" 2>/dev/null; wait "$jack_pid" 2>/dev/null
rm -rf "$home"
