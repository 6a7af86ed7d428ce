#!/usr/bin/env bash
# Builds the program, stages the program folder build/Tillwright/ and starts Tillwright from it.
source "$(dirname "$0")/scripts/common.sh"

install_packages "${BUILD_PACKAGES[@]}"
build_tree OFF
cd "$BUILD/Tillwright"
exec ./Tillwright
