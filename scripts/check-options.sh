#!/usr/bin/env bash
# Builds the tree with each combination of the test and benchmark options that ./test.sh does
# not build (tests and benchmarks both on), each in a tree of its own, so a combination that
# no longer configures, compiles or links is found at once.
source "$(dirname "$0")/common.sh"

install_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
for combination in "OFF OFF" "OFF ON" "ON OFF"; do
    read -r tests bench <<<"$combination"
    tree="$TOP/build-options-tests-$tests-bench-$bench"
    echo "== tests $tests, benchmarks $bench"
    cmake -S "$TOP" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLWRIGHT_BUILD_TESTS="$tests" \
        -DTILLWRIGHT_BUILD_BENCH="$bench" -DTILLWRIGHT_WERROR="${TILLWRIGHT_WERROR:-OFF}" >/dev/null
    cmake --build "$tree" --parallel "$(nproc)"
done
echo "Every option combination builds."
