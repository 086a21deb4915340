#!/usr/bin/env bash
# The code's rooms and the rooms each may include: arrows point down, never up and never across.
# Prints every include that reaches a room its file may not see, with the file and line, and fails
# when there is one; a folder of sources that the table does not name fails too, so a new room is
# placed in the table before it is used. The build reads the same table (--table) to link each
# room's library with the rooms below it.
#
#   scripts/check-rooms.sh [TREE]   checks TREE (the clone this script is in when not given)
#   scripts/check-rooms.sh --table  prints the table
set -euo pipefail

# room      may include
ROOMS_TABLE='
base
readers     base
model       base
engine      readers base
devices     model base
show        devices engine model readers base
midi        show devices engine model readers base
remote      show devices engine model readers base
ui          midi remote show devices engine model readers base
app         ui midi remote show devices engine model readers base
'

# Folders of sources that sit above every room and are no room themselves.
NOT_ROOMS='tests bench tools'

if [ "${1:-}" = "--table" ]; then
    sed '/^$/d' <<<"$ROOMS_TABLE"
    exit 0
fi

tree="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$tree"

declare -A allowed
while read -r room below; do
    [ -n "$room" ] && allowed[$room]=" $room $below "
done <<<"$ROOMS_TABLE"

# The sources of the tree: in a clone, what git tracks or would track; elsewhere every source
# outside the build folders (build*/, as the clone's .gitignore has them) and hidden ones.
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cpp'
    else
        find . -mindepth 1 \( -path './build*' -o -name '.*' \) -prune \
            -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -printf '%P\n'
    fi
}

faults=0
report() {
    echo "$1"
    faults=$((faults + 1))
}

declare -A unplaced
while read -r file; do
    [ -f "$file" ] || continue # listed by git, deleted in the working tree
    room="${file%%/*}"
    [ "$room" = "$file" ] && continue
    [[ " $NOT_ROOMS " == *" $room "* ]] && continue

    if [ -z "${allowed[$room]:-}" ]; then
        unplaced[$room]=1
        continue
    fi

    # file:line:text of every include; the first folder of its path names the room it reaches.
    while IFS= read -r hit; do
        line="${hit%%:*}"
        text="${hit#*:}"
        [[ "$text" =~ include[[:space:]]*[\<\"]([^\"\>]*) ]] || continue
        path="${BASH_REMATCH[1]}"
        target="${path%%/*}"

        if [[ "$path" == *../* ]]; then
            report "$file:$line: $text  (name the room, not a path up from here)"
        elif [ "$target" != "$path" ] && [ -n "${allowed[$target]:-}" ] \
            && [[ "${allowed[$room]}" != *" $target "* ]]; then
            may_include="${allowed[$room]# }"
            report "$file:$line: $text  ($room/ may include only ${may_include% })"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(sources)

for room in "${!unplaced[@]}"; do
    report "$room/: a folder of sources that is no room of the table in scripts/check-rooms.sh"
done

if [ "$faults" -gt 0 ]; then
    echo "$faults place(s) where the rooms are broken: see the table in scripts/check-rooms.sh" >&2
    exit 1
fi
