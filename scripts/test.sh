#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (on Xvfb when no display is set), then
# builds the Debian package and tests it installed, then runs the same suite built with
# AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer and with
# RealtimeSanitizer. LUMORA_SANITIZERS=0 skips the sanitizer runs (a quicker check while working).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
lumora_ensure_display

# Test processes run LUMORA_TEST_JOBS at a time (default: one per core).
run_suite() {
    local dir="$1"; shift
    echo "=== $(basename "$dir") ==="
    cmake -S "$LUMORA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DLUMORA_BUILD_TESTS=ON "$@"
    cmake --build "$dir" -j "$LUMORA_JOBS"
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "${LUMORA_TEST_JOBS:-$LUMORA_JOBS}")
}

run_suite "$LUMORA_BUILD"

# The Debian package from a Release build, installed with apt, started from /usr/bin and
# removed again (skips unless run as root).
echo "=== package ==="
"$LUMORA_ROOT/tests/e2e/package_test.sh"

if [ "${LUMORA_SANITIZERS:-1}" = "1" ]; then
    # LeakSanitizer cannot name the frames of the X and JACK libraries the framework loads and
    # unloads at run time, and reports their allocations as leaks; our own objects are watched
    # by the framework's leak detector in these debug builds instead.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$LUMORA_ROOT/tests/tsan.supp"
    run_suite "$LUMORA_ROOT/build-asan" -DLUMORA_SANITIZE=address
    run_suite "$LUMORA_ROOT/build-tsan" -DLUMORA_SANITIZE=thread
    # The audio callback is marked nonblocking; tests/rtsan.supp lists what more it may do
    # (nothing at present).
    # The suppressions match function names, so the reports must be symbolised: the runtime does
    # not find Debian's llvm-symbolizer by itself.
    export RTSAN_OPTIONS="halt_on_error=1:suppressions=$LUMORA_ROOT/tests/rtsan.supp:external_symbolizer_path=$(readlink -f /usr/bin/llvm-symbolizer)"
    CC=clang-22 CXX=clang++-22 run_suite "$LUMORA_ROOT/build-rtsan" -DLUMORA_SANITIZE=realtime
fi
