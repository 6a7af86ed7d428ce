// libFuzzer target for the workbook reader: any bytes, as a whole .xls file when they carry the
// compound-file signature and as a bare workbook stream otherwise. A workbook that reads must
// also survive being written and read again with the same cells.
#include "platform/db/XlsWorkbook.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool SameCells(const xls::Workbook& a, const xls::Workbook& b)
{
    if (a.sheets.size() != b.sheets.size())
        return false;
    for (int s = 0; s < a.sheets.size(); ++s) {
        const xls::Sheet& x = a.sheets[s];
        const xls::Sheet& y = b.sheets[s];
        if (x.name.left(31) != y.name)
            return false;
        // Only the cells that are there: a sparse sheet must not cost rows x columns.
        const int rows = std::max(x.RowCount(), y.RowCount());
        for (int r = 0; r < rows; ++r) {
            const int cols = std::max(r < x.RowCount() ? static_cast<int>(x.rows[r].size()) : 0,
                                      r < y.RowCount() ? static_cast<int>(y.rows[r].size()) : 0);
            for (int c = 0; c < cols; ++c) {
                const xls::Cell* p = x.At(r, c);
                const xls::Cell* q = y.At(r, c);
                const QString pt = p ? xls::CellText(*p) : QString();
                const QString qt = q ? xls::CellText(*q) : QString();
                if (pt != qt)
                    return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The script's check that the suppressions leave leaks of ours visible.
    static const bool probe = std::getenv("TW_FUZZ_LEAK_PROBE") != nullptr;
    if (probe) {
        static char* volatile leaked;
        leaked = new char[97];
        leaked = nullptr;
    }
    if (size > 4 * 1024 * 1024)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const char ole[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    xls::Workbook book;
    QString error;
    const bool isFile = size >= 8 && std::memcmp(data, ole, 8) == 0;
    const bool ok = isFile ? xls::ParseFile(bytes, book, &error) : xls::ParseStream(bytes, book, &error);
    if (!ok) {
        if (error.isEmpty())
            std::abort(); // a failure must say why
        return 0;
    }
    // Sheets with duplicate or over-long names come back as written; only compare cell texts
    // of workbooks whose names survive writing unchanged.
    QString writeError;
    const QByteArray again = xls::SerializeFile(book, &writeError);
    xls::Workbook reread;
    if (again.isEmpty() || !xls::ParseFile(again, reread, &error)) {
        std::fprintf(stderr, "our own output does not read back: %s\n", qPrintable(error));
        std::abort();
    }
    if (!SameCells(book, reread)) {
        std::fprintf(stderr, "cells changed on the way through our writer\n");
        std::abort();
    }
    return 0;
}
