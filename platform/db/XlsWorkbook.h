#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// Excel 97-2003 workbooks (.xls): BIFF8 records in the "Workbook" stream of an OLE2 compound
// file. This is the file side of the spreadsheet driver; the driver keeps a workbook in memory
// while a connection is open and writes it back whole.
//
// Reading takes what Excel, LibreOffice and xlwt write: shared strings (across CONTINUE
// records), LABELSST, LABEL, RSTRING, RK, MULRK, NUMBER, cached FORMULA results, BOOLERR,
// BLANK and MULBLANK, on every worksheet. Anything damaged fails with a message; the reader
// never reads past a record or its stream, reads each sheet's records once (sheets that share
// records are damage), and refuses cells that would take more memory than a budget that grows
// with the stream.
namespace xls {

enum class CellKind : quint8
{
    Empty,
    Text,
    Number,
    Boolean,
    Error
};

struct Cell
{
    CellKind kind = CellKind::Empty;
    quint16 xf = 15;   // the cell's format record; 15 is the default cell format
    double number = 0; // Number; Boolean as 0/1; Error as its code
    QString text;      // Text
};

// The last rows and columns of a BIFF8 sheet.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// A cell of a TEXT or char(255) column holds at most this many characters.
constexpr int kMaxCellText = 255;
// The text cut to what such a cell holds, never inside a character outside the basic plane.
QString FitCellText(const QString& text);

struct Sheet
{
    QString name;
    quint8 visibility = 0;       // 0 visible, 1 hidden, 2 very hidden
    quint8 type = 0;             // 0 worksheet; charts, macro sheets and modules are kept but hold no table
    QVector<QVector<Cell>> rows; // rows[r][c]; rows and cells past the last used ones are absent
    // The sheet's records as they were read. A sheet no statement changed is written back from
    // them, so its formulas, column widths, merged cells and drawings stay.
    QByteArray raw;
    bool modified = true;

    const Cell* At(int row, int column) const;
    void Set(int row, int column, const Cell& cell);
    int RowCount() const { return static_cast<int>(rows.size()); }
    // One past the last column that holds a cell in any row.
    int ColumnCount() const;
    // The row after the last row that holds a non-empty cell.
    int UsedRowCount() const;
    // Empties the rectangle of cells [firstRow, lastRow] x [firstColumn, lastColumn].
    void Clear(int firstRow, int lastRow, int firstColumn, int lastColumn);
};

// A stream or storage of the compound file other than the workbook stream (document
// properties, macros), written back as it was.
struct OleEntry
{
    QString name;
    bool storage = false;
    QByteArray data;
    QVector<OleEntry> children;
};

struct Workbook
{
    QVector<Sheet> sheets;
    bool date1904 = false;
    // The font, number-format, cell-format, style and palette records of a workbook that was
    // read, kept as they were so that rewriting it keeps its other sheets' look.
    QVector<QPair<quint16, QByteArray>> formatting;
    // A workbook that was read: its global records in order (all but the sheet list and the
    // shared strings, which are written anew), where those two stood, and the shared strings
    // as they were, which the kept sheets' cells point into.
    bool read = false;
    QVector<QPair<quint16, QByteArray>> globals;
    int sheetListAt = -1;
    int sharedStringsAt = -1;
    QVector<QString> sharedStrings;
    QVector<OleEntry> otherStreams;

    // The sheet of that name, compared without regard to letter case as Excel does; nullptr
    // when there is none.
    Sheet* Find(const QString& name);
    const Sheet* Find(const QString& name) const;
};

// A cell as text: numbers in their shortest plain decimal form ("1", "13.86"), booleans as
// "TRUE"/"FALSE", errors and empty cells as "". A number that is not finite (a file may hold one)
// reads as the out-of-range mark, never as an empty cell.
QString CellText(const Cell& cell);
QString NumberText(double value);

// The BIFF8 records of a "Workbook" stream.
bool ParseStream(const QByteArray& stream, Workbook& out, QString* error);
QByteArray SerializeStream(const Workbook& book);

// A whole .xls file in memory (the compound file around the stream).
bool ParseFile(const QByteArray& file, Workbook& out, QString* error);
QByteArray SerializeFile(const Workbook& book, QString* error);

// A compound file holding the stream as its "Workbook" (and the other entries); empty on failure.
QByteArray WrapStream(const QByteArray& stream, QString* error, const QVector<OleEntry>& others = {});

// A file the user marked read-only (no write permission for anyone), or one this process may
// not write.
bool IsReadOnly(const QString& path);

// Reads a workbook file. Fails with a message when the file cannot be read or is not an
// Excel 97-2003 workbook.
bool Load(const QString& path, Workbook& out, QString* error);
// Writes a workbook to a temporary file in the same folder and renames it into place, so a
// failure never leaves a half-written file under the name.
bool Save(const QString& path, const Workbook& book, QString* error);

// Tests: the compound-file library to load instead of the installed one (a name that does not
// exist stands for a machine without it). Takes effect only before the first workbook is read or
// written.
void SetCompoundLibraryForTests(const char* soname);

} // namespace xls
