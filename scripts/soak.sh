#!/usr/bin/env bash
# Runs the soak program for the given minutes (default 60), built with AddressSanitizer and
# UndefinedBehaviorSanitizer, and prints resident memory per minute.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
build="$LUMORA_ROOT/build-asan"
cmake -S "$LUMORA_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=address -DLUMORA_BUILD_BENCH=ON
cmake --build "$build" -j "$LUMORA_JOBS" --target lumora_soak
lumora_ensure_display
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bench/lumora_soak" "${1:-60}" | grep -a -E '^\||ERROR|runtime error'
