#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero when anything fails.
source "$(dirname "$0")/scripts/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PRINT_PACKAGES[@]}"
# Two PDF printers for the print tests; a test that needs one skips when CUPS cannot be had.
if start_cups; then
    add_pdf_printer Tillwright-Test-1 || true
    add_pdf_printer Tillwright-Test-2 || true
fi
build_tree ON
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900
