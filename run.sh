#!/usr/bin/env bash
# Builds the program, stages the program folder build/Tillwright/ and starts Tillwright from it.
source "$(dirname "$0")/scripts/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${PRINT_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}"
# A first receipt needs a printer: with none at all, a PDF printer stands in.
if start_cups && ! have_printer; then
    add_pdf_printer Tillwright-PDF || true
fi
build_tree OFF
cd "$BUILD/Tillwright"
exec ./Tillwright
