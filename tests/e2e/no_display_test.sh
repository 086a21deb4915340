#!/usr/bin/env bash
# Starts the built program without a display: once with DISPLAY unset, once naming a display
# where no X server runs. Each time it must write one line to standard error that says there is
# no display and how to give one, nothing to standard output, exit with status 1 within 2 s, and
# open no sound device or sound system on the way.
set -u
program="$1"
name=$(basename "$program")
failed=0
fail() { echo "FAIL ($case): $*"; failed=1; }

# A display number nothing serves: no socket and no lock file for it.
for n in $(seq 200 300); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
nowhere=":$n"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program with the environment changes given ($@), in a fresh home.
run() {
    env "$@" HOME="$work" timeout 10 "$program" >"$work/out" 2>"$work/err"
}

for case in "DISPLAY unset" "DISPLAY=$nowhere, no server there"; do
    if [ "$case" = "DISPLAY unset" ]; then
        settings=(-u DISPLAY)
        reason="(DISPLAY is not set)"
    else
        settings=(DISPLAY="$nowhere")
        reason="(cannot open DISPLAY=$nowhere)"
    fi

    start=$(date +%s%N)
    run "${settings[@]}"
    status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))

    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    [ "$ms" -le 2000 ] || fail "took $ms ms to exit, more than 2 s"
    [ -s "$work/out" ] && fail "wrote to standard output: $(head -3 "$work/out")"
    lines=$(wc -l <"$work/err")
    [ "$lines" -eq 1 ] || fail "$lines lines on standard error, expected one"
    line=$(head -1 "$work/err")
    expected="$name: no X display $reason; start it from a desktop session or set DISPLAY"
    [ "${line#"$expected"}" != "$line" ] || fail "standard error says '$line'"
    case "$line" in *"e.g. DISPLAY=:0 $name") ;; *) fail "no example of how to set DISPLAY in '$line'" ;; esac
    echo "$case: '$line', status $status after $ms ms"

    # Nothing of the sound system is opened: no ALSA device or configuration, no JACK.
    if command -v strace >/dev/null; then
        env "${settings[@]}" HOME="$work" strace -f -qq -e trace=open,openat,connect -o "$work/trace" \
            timeout 10 "$program" >/dev/null 2>&1
        if grep -E '/dev/snd|/share/alsa/|jack' "$work/trace" >"$work/sound"; then
            fail "touched the sound system: $(head -3 "$work/sound")"
        fi
    else
        echo "strace is not installed: what the program opens is not checked"
    fi
done

[ "$failed" -eq 0 ] || exit 1
echo "PASS: without a display the program says so in one line and exits with status 1"
