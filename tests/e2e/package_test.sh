#!/usr/bin/env bash
# Installs the Debian package with apt as a musician would, checks what it puts on the system,
# starts the installed player on the test display and closes it, then removes the package.
# Usage: package_test.sh [package.deb]; without a path, scripts/package.sh builds it first.
# Installing needs root and apt-get; without them the test says so and skips.
set -u -o pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "SKIP: the package test installs the package with apt-get and needs root"
    exit 0
fi

source "$root/scripts/env.sh"
source "$root/tests/e2e/lib.sh"
export DEBIAN_FRONTEND=noninteractive

deb="${1:-}"
if [ -z "$deb" ]; then
    # The build's output goes on to standard error as it comes (through the inherited descriptor:
    # reopening /dev/stderr would truncate a log file it points to); its last line is the path.
    built=$(mktemp)
    "$root/scripts/package.sh" | tee "$built" >&2 || { rm -f "$built"; echo "FAIL: the package did not build"; exit 1; }
    deb=$(tail -1 "$built")
    rm -f "$built"
fi
deb=$(realpath "$deb")
[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }

lumora_ensure_display
work=$(mktemp -d)
remove_package() {
    if dpkg -s lumora-trova >/dev/null 2>&1; then
        apt-get purge -y -q lumora-trova >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; return 1; }
    fi
}
# The package goes again whatever happened; the display too when this script started it.
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    remove_package
    kill ${LUMORA_WM_PID:-} ${LUMORA_XVFB_PID:-} 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() { echo "FAIL: $*"; exit 1; }

if dpkg -s lumora-trova >/dev/null 2>&1; then
    echo "removing lumora-trova left installed before this test"
    remove_package || fail "the installed lumora-trova could not be removed"
fi

# Libraries the binary links (found by dpkg-shlibdeps) and those opened at run time (listed by
# hand) must both be declared: on a desktop without them apt would install a player that fails.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libasound2 libsndfile1 libmpg123-0 libavformat59 libavcodec59 libavutil57 librubberband2 libtag1v5 libfreetype6 libx11-6 libxrandr2 fontconfig-config; do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends has no $p: $depends"
done

apt-get install -y -q "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get could not install $deb"; }
echo "installed $(basename "$deb")"

expected="/usr/bin/LumoraTrova
/usr/share/applications/lumora-trova.desktop
/usr/share/doc/lumora-trova/copyright
/usr/share/icons/hicolor/128x128/apps/lumora-trova.png
/usr/share/icons/hicolor/256x256/apps/lumora-trova.png
/usr/share/icons/hicolor/48x48/apps/lumora-trova.png"
installed=$(dpkg -L lumora-trova | while read -r f; do [ -f "$f" ] && echo "$f"; done | sort)
[ "$installed" = "$(sort <<<"$expected")" ] || fail "installed files differ from the expected ones:
$(diff <(sort <<<"$expected") <(echo "$installed"))"
[ -x /usr/bin/LumoraTrova ] || fail "/usr/bin/LumoraTrova is not executable"
missing=$(ldd /usr/bin/LumoraTrova | grep 'not found') && fail "libraries not found: $missing"

desktop=/usr/share/applications/lumora-trova.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "Lumora Trova" ] || fail "the menu entry is named '$(entry Name)'"
exe=$(entry Exec | cut -d' ' -f1)
[ "$(PATH=/usr/bin:/bin command -v "$exe")" = /usr/bin/LumoraTrova ] || fail "Exec=$exe does not start /usr/bin/LumoraTrova"
[ "$(entry Icon)" = lumora-trova ] || fail "Icon=$(entry Icon) names none of the installed icons"

# Each icon: a square RGBA PNG of its size, the logo's drawn part centred with its proportions
# (the alpha channel as black and white; pnmcrop reports the empty border it would cut).
read -r _ _ _ _ logo_w logo_h <<<"$(pngtopnm -alpha "$root/resources/logo.png" | pnmcrop -black -reportsize)"
for n in 48 128 256; do
    icon=/usr/share/icons/hicolor/${n}x${n}/apps/lumora-trova.png
    file "$icon" | grep -q "PNG image data, $n x $n, 8-bit/color RGBA" || fail "$icon: $(file -b "$icon")"
    read -r l r t b w h <<<"$(pngtopnm -alpha "$icon" | pnmcrop -black -reportsize)"
    awk -v l="$l" -v r="$r" -v t="$t" -v b="$b" -v w="$w" -v h="$h" -v n="$n" -v lw="$logo_w" -v lh="$logo_h" \
        'function abs(x) { return x < 0 ? -x : x }
         BEGIN { exit !(abs(l - r) <= 1 && abs(t - b) <= 1 && w >= n * 3 / 4 && abs(h - w * lh / lw) <= 2) }' \
        || fail "$icon: drawing ${w}x${h} with borders left $((-l)) right $((-r)) top $((-t)) bottom $((-b)); the logo's drawing is ${logo_w}x${logo_h}"
done
echo "files, desktop entry and icons checked"

cc -o "$work/xclose" "$root/tools/xclose.c" -lX11 || fail "tools/xclose.c did not build"
lumora_ensure_window_manager || fail "no window manager"
mkdir "$work/home"
HOME="$work/home" /usr/bin/LumoraTrova >"$work/trace.txt" 2>&1 &
app_pid=$!
wid=$(lumora_find_window)
[ -n "$wid" ] || { cat "$work/trace.txt"; fail "the installed program showed no window named Lumora"; }
[ "$(xdotool getwindowpid "$wid" 2>/dev/null)" = "$app_pid" ] || fail "the window Lumora is not the installed program's"
lumora_wait_started "$work/trace.txt"
lumora_close_and_wait "$work/xclose" "$wid" "$app_pid"
[ -n "$LUMORA_EXIT_STATUS" ] || fail "the installed program did not quit within 10 s of the close"
app_pid=""
[ "$LUMORA_EXIT_STATUS" -eq 0 ] || { cat "$work/trace.txt"; fail "the installed program exited with $LUMORA_EXIT_STATUS"; }
echo "the installed program showed its window and quit on close"

apt-get remove -y -q lumora-trova >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get could not remove lumora-trova"; }
for f in $installed; do
    [ ! -e "$f" ] || fail "$f is still there after the package was removed"
done
echo "PASS: $(basename "$deb") installs with its dependencies, starts from /usr/bin, and removes cleanly"
