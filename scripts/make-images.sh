#!/usr/bin/env bash
# Builds the picture generator and redraws the ten PNG files in resources/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
lumora_configure_and_build --target ImageGenerator
"$LUMORA_BUILD/ImageGenerator" "$LUMORA_ROOT/resources"
