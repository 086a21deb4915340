#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (on Xvfb when no display is set).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
lumora_configure_and_build -DLUMORA_BUILD_TESTS=ON
lumora_ensure_display
cd "$LUMORA_BUILD"
ctest --output-on-failure --no-tests=error -j "$LUMORA_JOBS" "$@"
