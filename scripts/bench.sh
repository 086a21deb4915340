#!/usr/bin/env bash
# Builds an optimised copy and prints the table of benchmark figures.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
LUMORA_BUILD="$LUMORA_ROOT/build-bench"
cmake -S "$LUMORA_ROOT" -B "$LUMORA_BUILD" -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=ON
cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS" --target lumora_bench
# The meter the loudness figures are compared with (only the benchmarks need it; large, so not in
# install-deps.sh).
if ! command -v ffmpeg >/dev/null; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends ffmpeg >/dev/null
fi
lumora_ensure_display
"$LUMORA_BUILD/bench/lumora_bench" "$@" | grep -E '^\|'
cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS" --target lumora xfirstpaint
# The player the start-up figures are set beside (only the benchmarks need it).
if ! command -v audacious >/dev/null; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends audacious >/dev/null
fi
"$LUMORA_ROOT/bench/startup.sh" "$LUMORA_BUILD/bench/xfirstpaint" "$LUMORA_BUILD/LumoraTrova" audacious 5
# The program as a musician runs it, playing into a JACK server of its own (the dummy driver).
if command -v jackd >/dev/null && command -v playerctl >/dev/null; then
    "$LUMORA_ROOT/bench/playing.sh" "$LUMORA_BUILD/LumoraTrova" "$LUMORA_BUILD/tests/mp3-fixtures/long.mp3"
fi
