# Shared by run.sh and test.sh: the Debian packages the build and the tests need, installed
# when missing, then a configured and built tree in build/.
set -euo pipefail

TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$TOP/build"

# What the program needs to build and run.
BUILD_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libsqlite3-dev libsodium-dev
    fonts-noto-cjk
)
# What the tests and benchmarks need on top.
TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Please install as root: $*" >&2
        return 1
    fi
}

install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
    fi
}

build_tree() {
    local tests="$1"
    if [ ! -f "$BUILD/build.ninja" ]; then
        cmake -S "$TOP" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTILLWRIGHT_BUILD_TESTS="$tests" -DTILLWRIGHT_BUILD_BENCH="$tests"
    elif [ "$tests" = ON ]; then
        cmake "$BUILD" -DTILLWRIGHT_BUILD_TESTS=ON -DTILLWRIGHT_BUILD_BENCH=ON >/dev/null
    fi
    cmake --build "$BUILD" --parallel "$(nproc)"
}
