#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time (seconds, default 60)
# from the committed seed corpus; findings are written to build-fuzz/findings/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
seconds="${1:-60}"
build="$LUMORA_ROOT/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$LUMORA_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DLUMORA_SANITIZE=fuzzer -DLUMORA_FUZZ=ON -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=OFF
cmake --build "$build" -j "$LUMORA_JOBS" --target fuzz_tags fuzz_midi_input fuzz_readers fuzz_xiph fuzz_m4a fuzz_setlist fuzz_instance_message fuzz_osc_packet fuzz_web_message

mkdir -p "$build/findings"
for target in tags midi_input readers xiph m4a setlist instance_message osc_packet web_message; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    cp -n "$LUMORA_ROOT/tests/fuzz/corpus/${target%%_*}"/* "$corpus/" 2>/dev/null || true
    # The readers start from the tag seeds without their leading extension byte.
    if [ "$target" = readers ]; then
        for seed in "$LUMORA_ROOT"/tests/fuzz/corpus/tags/*; do tail -c +2 "$seed" > "$corpus/$(basename "$seed")"; done
    fi
    echo "=== fuzz_$target for $seconds s ==="
    LSAN_OPTIONS="suppressions=$LUMORA_ROOT/tests/fuzz/lsan.supp" "$build/tests/fuzz/fuzz_$target" "$corpus" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" 2>&1 | grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|Done|ERROR|SUMMARY|crash-" || true
    if ls "$build/findings/$target-"* >/dev/null 2>&1; then
        echo "FINDINGS in $build/findings"; exit 1
    fi
done
