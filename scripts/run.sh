#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player. Shares the build with the tests.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$LUMORA_ROOT/scripts/install-deps.sh"
lumora_configure_and_build
exec "$LUMORA_BUILD/LumoraTrova" "$@"
