#!/usr/bin/env bash
# The desktop entry is valid, passes the chosen files to the program (%F), and claims every MIME
# type the desktop's shared-mime-info gives the songs and set lists the player opens, so that a
# file manager offers it under "Open with" for each of them.
# Usage: desktop_entry_test.sh <lumora-trova.desktop>
set -u -o pipefail
desktop="$1"
globs=/usr/share/mime/globs2
fail() { echo "FAIL: $*"; exit 1; }

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "LumoraTrova %F" ] || fail "Exec=$(entry Exec), expected 'LumoraTrova %F'"
[ -r "$globs" ] || fail "$globs is missing (package shared-mime-info)"

IFS=';' read -r -a claimed <<<"$(entry MimeType)"
for extension in wav mp3 aiff aif m3u m3u8; do
    types=$(awk -F: -v g="*.$extension" '$3 == g { print $2 }' "$globs")
    [ -n "$types" ] || fail "shared-mime-info knows no type for .$extension"
    for type in $types; do
        printf '%s\n' "${claimed[@]}" | grep -qxF "$type" || fail ".$extension is $type, which MimeType does not list"
    done
done
echo "PASS: valid, Exec takes files, MimeType covers .wav .mp3 .aiff .aif .m3u .m3u8"
