#!/usr/bin/env bash
# Builds the Release tree in build-release/ and makes the Debian package from it with CPack:
# tillwright_<version>_amd64.deb in the top folder, then lets lintian read it.
source "$(dirname "$0")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
RELEASE="$TOP/build-release"
cmake -S "$TOP" -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLWRIGHT_BUILD_TESTS=OFF \
    -DTILLWRIGHT_BUILD_BENCH=OFF
cmake --build "$RELEASE" --parallel "$(nproc)"
(cd "$RELEASE" && cpack -G DEB -B "$TOP")
rm -rf "$TOP/_CPack_Packages"
deb=$(ls -t "$TOP"/tillwright_*_amd64.deb | head -n 1)
lintian "$deb" || true
echo "Package: $deb"
