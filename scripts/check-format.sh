#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the format of .clang-format.
source "$(dirname "$0")/common.sh"

install_packages clang-format
cd "$TOP"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "Every tracked source matches .clang-format."
