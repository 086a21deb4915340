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
claims() { printf '%s\n' "${claimed[@]}" | grep -qxF "$1"; }
# Every type the database gives the extension, but those AWK-FILTER leaves out.
claims_types_of() { # EXTENSION AWK-FILTER
    local types
    types=$(awk -F: -v g="*.$1" "\$3 == g && ($2) { print \$2 }" "$globs")
    [ -n "$types" ] || fail "shared-mime-info knows no type for .$1"
    for type in $types; do
        claims "$type" || fail ".$1 is $type, which MimeType does not list"
    done
}
for extension in wav mp3 aiff aif m3u m3u8; do
    claims_types_of "$extension" 1
done
# FLAC, Ogg Vorbis, Opus and M4A: every sound type, but for the kinds of Ogg the player does not
# read (FLAC and Speex in Ogg).
for extension in flac ogg oga opus m4a; do
    claims_types_of "$extension" '$2 ~ /^audio\// && $2 !~ /x-(flac|speex)\+ogg/'
done
# The registered names and aliases other desktops use for the same files.
for type in audio/flac audio/ogg audio/x-vorbis+ogg audio/opus audio/mp4 audio/x-m4a; do
    claims "$type" || fail "MimeType does not list $type"
done
echo "PASS: valid, Exec takes files, MimeType covers .wav .mp3 .aiff .aif .flac .ogg .oga .opus .m4a .m3u .m3u8"
