#!/usr/bin/env bash
# Installs what is missing, builds the player alone, optimised, in build-release/ (none of the
# tests), and starts it with the given arguments.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
LUMORA_BUILD="$LUMORA_ROOT/build-release"
# Configured once: the build itself configures again when a CMake file changes.
if [ ! -f "$LUMORA_BUILD/CMakeCache.txt" ]; then
    cmake -S "$LUMORA_ROOT" -B "$LUMORA_BUILD" -DCMAKE_BUILD_TYPE=Release -DLUMORA_BUILD_TESTS=OFF
fi
cmake --build "$LUMORA_BUILD" -j "$LUMORA_JOBS" --target lumora
exec "$LUMORA_BUILD/LumoraTrova" "$@"
