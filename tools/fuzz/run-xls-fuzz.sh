#!/usr/bin/env bash
# Builds the workbook-reader fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it. Not part of the normal build or the tests.
#   tools/fuzz/run-xls-fuzz.sh [seconds] [extra libFuzzer options...]
#   tools/fuzz/run-xls-fuzz.sh 720 -jobs=4 -workers=4 -max_len=65536   # four at once
# Crashing inputs land in build-fuzz/crashes/; keep each as a regression case in
# tests/spreadsheet/fixtures/fuzz/. Leaks inside libgsf itself are suppressed by
# tools/fuzz/lsan-libgsf.supp; ours are not.
set -euo pipefail
TOP="$(cd "$(dirname "$0")/../.." && pwd)"
OUT="$TOP/build-fuzz"
SECONDS_TO_RUN="${1:-600}"
shift || true
mkdir -p "$OUT/corpus" "$OUT/crashes"

QT_FLAGS="$(pkg-config --cflags Qt6Core) $(pkg-config --cflags libgsf-1)"
QT_LIBS="$(pkg-config --libs Qt6Core) $(pkg-config --libs libgsf-1)"
SAN="-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
clang++ -std=c++20 -g -O1 -fPIC $SAN -I"$TOP" $QT_FLAGS \
    "$TOP/tools/fuzz/XlsReaderFuzz.cpp" "$TOP/platform/db/XlsWorkbook.cpp" \
    "$TOP/platform/text/Money.cpp" "$TOP/platform/text/Text.cpp" \
    -o "$OUT/xls_reader_fuzz" $QT_LIBS

# Seeds: the workbooks of the tests, whole and as bare streams.
cp -n "$TOP"/tests/spreadsheet/fixtures/*.xls "$OUT/corpus/" 2>/dev/null || true
cp -n "$TOP"/tests/spreadsheet/fixtures/fuzz/* "$OUT/corpus/" 2>/dev/null || true
if [ -x /usr/bin/python3 ]; then
    /usr/bin/python3 - "$OUT/corpus" "$TOP"/tests/spreadsheet/fixtures/*.xls <<'PY' || true
import sys, os
from xlrd import compdoc
# The "Workbook" stream of each seed file, so that mutations reach the records directly.
out = sys.argv[1]
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    stream = compdoc.CompDoc(data).get_named_stream('Workbook')
    if stream:
        open(os.path.join(out, os.path.basename(path) + '.stream'), 'wb').write(stream)
PY
fi
# libgsf's own leaks on damaged directories are suppressed; its frames carry no frame
# pointers, so stacks are unwound the slow way or the suppression would never match.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$TOP/tools/fuzz/lsan-libgsf.supp:print_suppressions=0"

cd "$OUT"
# Before the campaign: the damaged directory that leaks inside libgsf must pass, and a leak
# of ours must still be reported.
if ! ./xls_reader_fuzz -runs=1 "$TOP/tests/spreadsheet/fixtures/fuzz/damaged-directory.xls" >check.log 2>&1; then
    echo "the libgsf suppression does not hold (see $OUT/check.log)" >&2
    exit 1
fi
if TW_FUZZ_LEAK_PROBE=1 ./xls_reader_fuzz -runs=1 "$TOP/tests/spreadsheet/fixtures/products-xlwt.xls" >check.log 2>&1 ||
    ! grep -q "LeakSanitizer" check.log; then
    echo "a leak of ours went unreported (see $OUT/check.log)" >&2
    exit 1
fi
exec ./xls_reader_fuzz -max_total_time="$SECONDS_TO_RUN" -max_len=200000 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/crashes/" "$@" corpus
