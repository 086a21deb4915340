#!/usr/bin/env bash
# The rooms check itself: on a copy of the tree with one include planted, and on small trees of
# one file each, it must fail on every include its file may not see, name the file and the line,
# and pass what the table allows.
#   tests/rooms/check_rooms_test.sh CHECK TREE
set -uo pipefail
check="$1"
tree="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

# Runs the check on $1; sets `out` and `status`.
run_check() {
    out=$("$check" "$1" 2>&1)
    status=$?
}

# A copy of the tree's sources (no git: the check lists the files itself) passes as it is, and
# fails with the planted line once one is planted at the end of the show's header.
copy="$work/copy"
mkdir -p "$copy"
(cd "$tree" && if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -- '*.h' '*.cpp' '*.c'
else
    find . -mindepth 1 \( -path './build*' -o -name '.*' \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print
fi | tar -cf - -T -) | tar -xf - -C "$copy"
run_check "$copy"
[ "$status" -eq 0 ] || fail "the copy of the tree does not pass: $out"
echo '#include "ui/StageView.h"' >>"$copy/show/Show.h"
planted=$(wc -l <"$copy/show/Show.h")
run_check "$copy"
[ "$status" -ne 0 ] || fail "an include of ui/ planted in show/Show.h passed"
grep -qF "show/Show.h:$planted: #include \"ui/StageView.h\"" <<<"$out" \
    || fail "the planted include is not reported as show/Show.h:$planted: $out"

# One file per case: its path, the line written on its third line, and whether the check passes.
cases=(
    'show/Bad.h|#include "ui/StageView.h"|fail'
    'base/Bad.cpp|#include "readers/TrackTags.h"|fail'
    'engine/Bad.cpp|#include "model/SetList.h"|fail'
    'devices/Bad.h|#include "engine/PlaybackEngine.h"|fail'
    'midi/Bad.cpp|#include "remote/OscServer.h"|fail'
    'remote/Bad.cpp|#include "midi/MidiLinks.h"|fail'
    'ui/Bad.cpp|#include "app/MainWindow.h"|fail'
    'model/Bad.h|  #  include <show/Show.h>|fail'
    'show/Bad.cpp|#include "../ui/StageView.h"|fail'
    'web/Page.cpp|#include "show/Show.h"|fail'
    'show/Good.cpp|#include "engine/PlaybackEngine.h"|pass'
    'show/Good.h|#include "show/Show.h"|pass'
    'ui/Good.cpp|#include "midi/MidiLinks.h"|pass'
    'app/Good.cpp|#include "ui/StageView.h"|pass'
    'devices/Good.cpp|#include "model/KeyNotation.h"|pass'
    'engine/Good.cpp|#include <juce_core/juce_core.h>|pass'
    'readers/Good.cpp|#include <taglib/tag.h>|pass'
    'show/Good.cpp|// #include "ui/StageView.h"|pass'
    'tests/Good.cpp|#include "app/MainWindow.h"|pass'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<<"$entry"
    small="$work/small"
    rm -rf "$small"
    mkdir -p "$small/$(dirname "$file")"
    printf '#pragma once\n\n%s\n' "$text" >"$small/$file"
    run_check "$small"

    if [ "$expected" = pass ]; then
        [ "$status" -eq 0 ] || fail "$file with '$text' failed: $out"
    elif [ "$status" -eq 0 ]; then
        fail "$file with '$text' passed"
    elif [ "$file" = web/Page.cpp ]; then
        grep -q '^web/: ' <<<"$out" || fail "the unplaced folder web/ is not named: $out"
    else
        grep -qF "$file:3: $text" <<<"$out" || fail "$file with '$text' is not reported as $file:3: $out"
    fi
done

[ "$failures" -eq 0 ] && echo "the rooms check holds: ${#cases[@]} cases and a planted include"
exit $((failures > 0))
