# Shared by the project's scripts: where the build goes and how many jobs it uses.
LUMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LUMORA_BUILD="${LUMORA_BUILD:-$LUMORA_ROOT/build}"
LUMORA_JOBS="${LUMORA_JOBS:-$(nproc)}"

lumora_configure_and_build() {
    cmake -S "$LUMORA_ROOT" -B "$LUMORA_BUILD" -DCMAKE_BUILD_TYPE="${LUMORA_BUILD_TYPE:-Debug}" "$@"
    cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS"
}

# Starts Xvfb on a free display when none is set, and stops it when the script exits.
lumora_ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    LUMORA_XVFB_PID=$!
    trap 'kill "$LUMORA_XVFB_PID" 2>/dev/null' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return; sleep 0.1; done
    echo "Xvfb did not start on :$n" >&2
    exit 1
}
