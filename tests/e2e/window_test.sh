#!/usr/bin/env bash
# Uses the built program as a musician would, on the test display: loads four tagged songs
# through "SONG SELECT" and the file dialog, plays and stops, selects a row and deletes it with
# Backspace, drags a row onto another, drags the volume and switches the loop, reading the
# trace and the window's pixels after each step. Optionally saves a screenshot ($3).
set -u
program="$1"
xclose="$2"
screenshot="${3:-}"
: "${DISPLAY:?a display is needed (the test command starts Xvfb)}"

source "$(dirname "$0")/../../scripts/env.sh"
work=$(mktemp -d)
log="$work/trace.txt"
cleanup() {
    [ -n "${app_pid:-}" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "${LUMORA_WM_PID:-}" ] && kill "$LUMORA_WM_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; grep -v -i -E "jack|alsa|server" "$log" | tail -40; exit 1; }
lumora_ensure_window_manager || exit 1

# The chooser opens in the music folder: a home of our own holds the songs there. Without
# zenity or kdialog the framework shows its own dialog, driven here with the mouse.
mkdir -p "$work/home/Music"
songs=("Morning Light|Ana Ruiz|8A - 96" "Harbour Lights|The Quiet Hours|11B - 120"
       "Long Road Home|Mira Sol|Am - 84" "Second Wind|Kato Brandt|4B - 110")
for i in 0 1 2 3; do
    IFS='|' read -r title artist comment <<< "${songs[$i]}"
    sox -q -n -r 44100 -c 2 "$work/tone.wav" synth 20 sine $((220 * (i + 1))) vol 0.1
    lame --quiet --tt "$title" --ta "$artist" --tc "$comment" "$work/tone.wav" "$work/home/Music/0$((i + 1)) $title.mp3"
done

HOME="$work/home" "$program" >"$log" 2>&1 &
app_pid=$!

origin_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }

# The message loop runs once the connection panel's first choice (an empty line) is traced;
# only then is the window placed. Then wait until it stays put.
for _ in $(seq 100); do grep -q '^$' "$log" && break; sleep 0.1; done
wid=""; last=""; steady=0
for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Lumora( |$)' 2>/dev/null | head -1)
    if [ -n "$wid" ]; then
        now=$(origin_of "$wid")
        if [ "$now" = "$last" ]; then steady=$((steady + 1)); else steady=0; fi
        [ "$steady" -ge 3 ] && break
        last="$now"
    fi
    sleep 0.3
done
[ -n "$wid" ] || fail "no visible window named Lumora"
read -r X Y <<< "$(origin_of "$wid")"

click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.4; }
count() { grep -c -x -F "$1" "$log"; }
# One pixel of the window content as "r g b".
pixel() {
    xwd -silent -id "$wid" | xwdtopnm 2>/dev/null | pamcut -left "$1" -top "$2" -width 1 -height 1 \
        | pamtopnm -plain 2>/dev/null | tail -n +4 | tr -s ' \n' ' ' | sed 's/^ *//; s/ *$//'
}
expect_pixel() { local got; got=$(pixel "$1" "$2"); [ "$got" = "$3" ] || fail "$4: pixel ($1, $2) is '$got', expected '$3'"; }

# Window content coordinates of the controls.
song_select="125 190"; play="398 81"; stop="331 81"; loop="487 195"
row_x=300; row_y() { echo $((230 + 30 * $1 + 15)); }

click $song_select
dialog=""
# The dialog lists the folder first: 5 s, 30 s in instrumented builds.
dialog_tenths=50
[ "${LUMORA_TEST_TIME_SCALE:-1}" != "1" ] && dialog_tenths=300
for _ in $(seq "$dialog_tenths"); do
    dialog=$(xdotool search --onlyvisible --name '^Select audio file to load$' 2>/dev/null | head -1)
    [ -n "$dialog" ] && break
    sleep 0.1
done
[ -n "$dialog" ] || fail "SONG SELECT opened no dialog"
sleep 0.5
read -r DX DY <<< "$(origin_of "$dialog")"
# First file, shift-click the fourth, then "Open".
xdotool mousemove $((DX + 150)) $((DY + 94)) click 1; sleep 0.3
xdotool keydown shift; xdotool mousemove $((DX + 150)) $((DY + 160)) click 1; xdotool keyup shift; sleep 0.3
xdotool mousemove $((DX + 546)) $((DY + 476)) click 1; sleep 1

[ "$(grep -c ' Key: ' "$log")" -eq 4 ] || fail "four songs were not added"
[ "$(count 'Track key: 8A')" -eq 1 ] || fail "the first song did not become current"
grep -q "^Second Wind by Kato Brandt Key: 4B - 110$" "$log" || fail "tags not read"
expect_pixel 55 $(row_y 0) "0 0 128" "the first row is selected (navy)"
expect_pixel 55 $(row_y 2) "176 196 222" "the third row is an even row (light steel blue)"

click $play
grep -q "^Next file path: .*01 Morning Light.mp3$" "$log" || fail "play loaded nothing"
click $stop
[ -n "$screenshot" ] && xdotool mousemove $((X + 700)) $((Y + 780)) && sleep 0.3 && xwd -silent -id "$wid" | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot"

# A click on the second row selects it; Backspace deletes it.
click $row_x $(row_y 1)
grep -q "^Track key: 11B$" "$log" || fail "the click on a row did not select it"
: >"$work/mark"; before=$(wc -l <"$log")
xdotool key BackSpace; sleep 0.5
tail -n +$((before + 1)) "$log" | grep -q '^0x' || fail "Backspace did not reach the window's key listener"
[ "$(tail -n +$((before + 1)) "$log" | grep -c '^Key: ')" -ge 3 ] || fail "Backspace did not lay out the remaining rows"
tail -n +$((before + 1)) "$log" | grep -q '^Key: 11B$' && fail "the selected song is still listed"
expect_pixel 55 $(row_y 3) "0 191 255" "only three rows are left"

# Drag the first row onto the third: A C B -> C B A.
before=$(wc -l <"$log")
xdotool mousemove $((X + row_x)) $((Y + $(row_y 0))) mousedown 1
for dy in 5 10 20 30 40 50 60 65; do xdotool mousemove $((X + row_x)) $((Y + $(row_y 0) + dy)); sleep 0.05; done
xdotool mouseup 1; sleep 0.5
tail -n +$((before + 1)) "$log" | grep -q '^item dropped' || fail "the drag dropped nothing"
tail -n +$((before + 1)) "$log" | grep '^Key: ' | tail -3 | tr '\n' ' ' | grep -q '^Key: Am Key: 4B Key: 8A $' \
    || fail "the drag did not move the first row to the third place"

# Drag the volume from y 380 up to y 200 (bar coordinates; the bar starts at 590, 10).
xdotool mousemove $((X + 640)) $((Y + 10 + 380)) mousedown 1
for y in 350 300 250 200; do xdotool mousemove $((X + 640)) $((Y + 10 + y)); sleep 0.05; done
xdotool mouseup 1; sleep 0.4
expect_pixel 610 $((10 + 185)) "255 255 255" "the line above the level is white"
expect_pixel 610 $((10 + 202)) "0 191 255" "the line below the level is lit"

# The loop button switches its picture (navy plate on, grey plate off).
expect_pixel 470 195 "0 0 128" "the loop button shows 'on'"
click $loop
expect_pixel 470 195 "59 117 137" "the pointer over the loop button dims it to 70 %"
xdotool mousemove $((X + 700)) $((Y + 780)); sleep 0.3
expect_pixel 470 195 "85 85 85" "the loop button shows 'off'"

# The window keeps its fixed size when the window manager is asked to resize it (the layout is
# made for 730 x 800): larger, smaller, and back.
size_of() { xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}'; }
for size in "1100 1100" "560 620"; do
    xdotool windowsize "$wid" $size; sleep 0.5
    [ "$(size_of "$wid")" = "730x800" ] || fail "asked for $size, the window became $(size_of "$wid")"
done

"$xclose" "$wid"
status=""
for _ in $(seq 50); do
    if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
    sleep 0.1
done
[ -n "$status" ] || fail "the program did not quit within 5 s of the close"
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
grep -E "Leaked objects detected|JUCE Assertion" "$log" && fail "leak or assertion report"
echo "PASS: songs loaded, played, stopped, deleted, reordered; volume and loop follow the mouse; the size stays"
