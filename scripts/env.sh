# Shared by the project's scripts: where the build goes and how many jobs it uses.
LUMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LUMORA_BUILD="${LUMORA_BUILD:-$LUMORA_ROOT/build}"
LUMORA_JOBS="${LUMORA_JOBS:-$(nproc)}"

lumora_configure_and_build() {
    cmake -S "$LUMORA_ROOT" -B "$LUMORA_BUILD" -DCMAKE_BUILD_TYPE="${LUMORA_BUILD_TYPE:-Debug}" "$@"
    cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS"
}

# Starts a window manager on the display unless one runs: it sets up the desktop's standard
# atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, ...) that the program's window relies on.
lumora_ensure_window_manager() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
    openbox --sm-disable >/dev/null 2>&1 &
    LUMORA_WM_PID=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return
        sleep 0.1
    done
    echo "the window manager did not start" >&2
    return 1
}

# Starts Xvfb with a window manager on a free display when none is set; both stop when the
# script exits.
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
    trap 'kill ${LUMORA_WM_PID:-} "$LUMORA_XVFB_PID" 2>/dev/null' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    if ! xdpyinfo >/dev/null 2>&1; then
        echo "Xvfb did not start on :$n" >&2
        exit 1
    fi
    lumora_ensure_window_manager
}
