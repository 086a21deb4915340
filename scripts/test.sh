#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (on Xvfb when no display is set), then
# builds the Debian package and tests it installed, then runs the same suite built with
# AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer and with
# RealtimeSanitizer. LUMORA_SANITIZERS=0 skips the sanitizer runs (a quicker check while working).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
lumora_ensure_display

# Every suite runs, whether or not one before it failed; the table at the end says how each went,
# and the script fails when any did.
# Test processes run LUMORA_TEST_JOBS at a time (default: one per core).
suite_rows=()
any_failed=0

# Records a suite's row: its name, the tests that passed and failed (or what stopped it), seconds.
record_suite() {
    suite_rows+=("$(printf '%-12s %8s %8s %8s' "$1" "$2" "$3" "$4")")
    if [ "$3" != "0" ]; then any_failed=1; fi
}

run_suite() {
    local dir="$1"; shift
    local name started log passed failed
    name="$(basename "$dir")"
    started=$(date +%s)
    echo "=== $name ==="
    if ! cmake -S "$LUMORA_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DLUMORA_BUILD_TESTS=ON "$@" \
        || ! cmake --build "$dir" -j "$LUMORA_JOBS"; then
        record_suite "$name" "-" "build" "$(( $(date +%s) - started ))"
        return
    fi
    log="$dir/ctest-output.txt"
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j "${LUMORA_TEST_JOBS:-$LUMORA_JOBS}") 2>&1 | tee "$log" || true
    # ctest's summary: "NN% tests passed, F tests failed out of T".
    local summary
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [ -z "$summary" ]; then
        record_suite "$name" "-" "no run" "$(( $(date +%s) - started ))"
        return
    fi
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$(( $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary") - failed ))
    record_suite "$name" "$passed" "$failed" "$(( $(date +%s) - started ))"
}

run_suite "$LUMORA_BUILD"

# The Debian package from a Release build, installed with apt, started from /usr/bin and
# removed again (skips unless run as root).
echo "=== package ==="
package_started=$(date +%s)
if "$LUMORA_ROOT/tests/e2e/package_test.sh"; then
    record_suite package 1 0 "$(( $(date +%s) - package_started ))"
else
    record_suite package 0 1 "$(( $(date +%s) - package_started ))"
fi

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

echo
echo "=== suites ==="
printf '%-12s %8s %8s %8s\n' suite passed failed seconds
printf '%s\n' "${suite_rows[@]}"
passed_total=0
failed_total=0
for row in "${suite_rows[@]}"; do
    read -r _ p f _ <<<"$row"
    [[ "$p" =~ ^[0-9]+$ ]] && passed_total=$(( passed_total + p ))
    if [[ "$f" =~ ^[0-9]+$ ]]; then failed_total=$(( failed_total + f )); else failed_total=$(( failed_total + 1 )); fi
done
echo "$passed_total passed, $failed_total failed"
exit "$any_failed"

