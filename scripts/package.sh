#!/usr/bin/env bash
# Builds the Debian package of the player from a Release build in build-package/ and prints its
# path as the last line.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
LUMORA_BUILD="$LUMORA_ROOT/build-package"
cmake -S "$LUMORA_ROOT" -B "$LUMORA_BUILD" -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF \
    -DLUMORA_BUILD_BENCH=OFF -DLUMORA_SANITIZE= -DLUMORA_FUZZ=OFF
cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS"
# Only this build's package stays, so the path printed is the one just made.
rm -f "$LUMORA_BUILD"/lumora-trova_*.deb
(cd "$LUMORA_BUILD" && cpack -G DEB)
ls "$LUMORA_BUILD"/lumora-trova_*.deb
