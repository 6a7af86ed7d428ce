/*
 * Turns an Excel 97-2003 file into a Workbook in memory and back. Load passes the file bytes to
 * ParseFile, which takes the workbook stream out of the compound file, and ParseStream walks its
 * records into sheets, shared strings and global records. Save runs the reverse path:
 * SerializeStream builds the stream, WrapStream packs it with the other entries, and the result
 * replaces the file. A sheet whose modified flag stayed false is written from its raw records, the
 * others from their cells. Parsing code reports damage by throwing Failure, which ParseStream
 * turns into an error text.
 */
#include "platform/db/XlsWorkbook.h"

#include "platform/text/Money.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <numeric>

namespace xls {
namespace {

// Record types of the BIFF8 format.
enum : quint16
{
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kPalette = 0x0092,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kFormat = 0x041E,
    // WriteKeptSheet drops this record, because the positions inside it no longer hold once a
    // sheet has moved.
    kIndex = 0x020B,
    kSupBook = 0x01AE,
    kBof = 0x0809
};

// Excel's limit on a record's data; longer data goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;
// Excel wants the workbook stream out of the compound file's small-block area.
constexpr int kMinStreamSize = 4096;

// Each byte goes through quint8 first, because a signed char of 0xFF would widen to -1 and spoil
// the high bits. The bytes 34 12 give 0x1234. The caller checks that two bytes are there.
quint16 U16(const char* p)
{
    return static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8));
}

quint32 U32(const char* p)
{
    return static_cast<quint32>(U16(p)) | (static_cast<quint32>(U16(p + 2)) << 16);
}

// The bits are gathered from the last byte to the first, so the result does not depend on the byte
// order of the machine, and memcpy turns them into a double without breaking the aliasing rules.
double F64(const char* p)
{
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<quint8>(p[i]);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Unpacks a number stored in four bytes. Bit 1 tells a 30-bit signed integer from the top 30 bits
// of a double, and bit 0 asks for a division by 100. So 4939, which is 1234 * 4 + 3, gives 12.34,
// and 0x3FF00000 gives 1.0.
double RkValue(quint32 rk)
{
    double d;
    if (rk & 2) {
        // The cast to a signed type comes before the shift, so the sign bit is carried down and
        // negative integers stay negative.
        d = static_cast<double>(static_cast<qint32>(rk) >> 2);
    } else {
        const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

// The exception used inside the parser. ParseStream catches it, so code that parses records
// outside ParseStream has to catch it itself.
struct Failure
{
    QString message;
};

[[noreturn]] void Fail(const QString& message)
{
    throw Failure{message};
}

// A view of one record, not a copy: data points into the stream that was read and is valid only as
// long as those bytes are.
struct Record
{
    quint16 type = 0;
    const char* data = nullptr;
    int size = 0;
    int offset = 0; // of the record header in the stream
};

// Walks the records of a stream from an offset; a record longer than what is left of the
// stream is a damaged file.
class RecordReader
{
public:
    // The reader keeps a reference to the stream, so the byte array has to outlive it. A temporary
    // must not be passed here.
    RecordReader(const QByteArray& stream, int offset) : m_stream(stream), m_pos(offset) {}

    bool Next(Record& rec)
    {
        // Fewer than four bytes cannot hold a record header, so this counts as the end of the
        // stream and not as damage. Callers that need an end record find out for themselves that
        // it did not come.
        if (m_pos + 4 > m_stream.size())
            return false;
        const char* p = m_stream.constData() + m_pos;
        rec.type = U16(p);
        rec.size = U16(p + 2);
        rec.offset = m_pos;
        if (m_pos + 4 + rec.size > m_stream.size())
            Fail(QStringLiteral("a record runs past the end of the workbook stream"));
        rec.data = p + 4;
        m_pos += 4 + rec.size;
        return true;
    }
    int Pos() const { return m_pos; }
    // Looks at the type of the next record without moving, so a caller can decide whether that
    // record still belongs to the one in hand. When nothing is left it returns false and leaves
    // type as it was.
    bool PeekType(quint16& type) const
    {
        if (m_pos + 4 > m_stream.size())
            return false;
        type = U16(m_stream.constData() + m_pos);
        return true;
    }

private:
    const QByteArray& m_stream;
    int m_pos;
};

// Reads across a record and the CONTINUE records after it. Character data that crosses into a
// CONTINUE record starts there with a fresh flags byte (compressed or not).
class ContinuedReader
{
public:
    // Keeps the pointer and not the bytes, so parts may come from Record objects that are reused
    // afterwards, as long as the stream itself stays.
    void Add(const char* data, int size) { m_parts.push_back({data, size}); }

    bool AtEnd()
    {
        // A loop and not a single step, because a part may be empty: several of them in a row are
        // passed over before the next byte is read or the end is reported.
        while (m_part < m_parts.size() && m_pos >= m_parts[m_part].second) {
            ++m_part;
            m_pos = 0;
        }
        return m_part >= m_parts.size();
    }

    quint8 Byte()
    {
        if (AtEnd())
            Fail(QStringLiteral("a string runs past the end of its record"));
        return static_cast<quint8>(m_parts[m_part].first[m_pos++]);
    }
    quint16 Word()
    {
        // The low byte is read in its own statement, because C++ does not fix which operand of |
        // is evaluated first and the two reads must happen in stream order.
        const quint8 lo = Byte();
        return static_cast<quint16>(lo | (Byte() << 8));
    }
    quint32 DWord()
    {
        const quint16 lo = Word();
        return lo | (static_cast<quint32>(Word()) << 16);
    }
    void Skip(quint32 count)
    {
        while (count > 0) {
            if (AtEnd())
                Fail(QStringLiteral("a string runs past the end of its record"));
            const quint32 left = static_cast<quint32>(m_parts[m_part].second - m_pos);
            const quint32 step = std::min(left, count);
            m_pos += static_cast<int>(step);
            count -= step;
        }
    }

    // An XLUnicodeRichExtendedString: length, flags, optional run and extension sizes, the
    // characters, then the runs and the extension, which are skipped.
    QString UnicodeString(bool shortLength = false)
    {
        const quint16 count = shortLength ? Byte() : Word();
        quint8 flags = Byte();
        quint16 runs = 0;
        quint32 extension = 0;
        if (flags & 0x08)
            runs = Word();
        if (flags & 0x04)
            extension = DWord();
        QString s;
        s.reserve(count);
        for (int i = 0; i < count; ++i) {
            // This test has to come before the next read. Byte would move on to the following part
            // by itself and take the flags byte there for a character.
            if (m_pos >= CurrentSize()) {
                // The characters go on in the next record, behind a new flags byte.
                ++m_part;
                m_pos = 0;
                if (m_part >= m_parts.size())
                    Fail(QStringLiteral("a string runs past the end of its record"));
                // The new flags byte replaces the old one, so a string may start with one byte per
                // character and go on with two, or the other way round.
                flags = Byte();
            }
            if (flags & 0x01) {
                s += QChar(Word());
            } else {
                // A compressed character is the low byte of its UTF-16 unit with a high byte of
                // zero, so 0xE9 becomes U+00E9 whatever the code page of the file.
                s += QChar(static_cast<char16_t>(Byte()));
            }
        }
        // The runs and the extension have to be passed over even though they are not used, since
        // the next string of the shared table starts right behind them. Each run takes four bytes.
        Skip(4u * runs);
        Skip(extension);
        return s;
    }

private:
    int CurrentSize() const { return m_part < m_parts.size() ? m_parts[m_part].second : 0; }

    QVector<QPair<const char*, int>> m_parts;
    qsizetype m_part = 0;
    int m_pos = 0;
};

// Called before fixed fields are read, because a record's length comes from the file and a short
// one would let the reads run into the record after it.
void Need(const Record& rec, int size)
{
    if (rec.size < size)
        Fail(QStringLiteral("record %1 is too short").arg(rec.type, 4, 16, QLatin1Char('0')));
}

// What the cells of a workbook may take in memory: a base that holds a few sparse sheets
// reaching to their last row and column, and a share of the stream that the densest real
// sheets stay under. A handful of bytes can place a cell far out and make every row before
// it; a file whose cells would take more is not a workbook a shop keeps.
qint64 CellMemoryBudget(qsizetype streamSize)
{
    // A stream of 1 MiB may therefore fill 64 + 16 = 80 MiB with cells.
    return qint64{64} * 1024 * 1024 + qint64{16} * streamSize;
}

// Stores one parsed cell after charging the budget for the memory it adds. ParseStream passes the
// same budget for each sheet, so the limit holds for the whole workbook and not for one sheet.
void Put(Sheet& sheet, qint64& budget, int row, int column, Cell&& cell)
{
    if (row >= kMaxRows || column >= kMaxColumns)
        Fail(QStringLiteral("a cell lies outside the sheet"));
    const qsizetype rows = sheet.rows.size();
    const qsizetype columns = row < rows ? sheet.rows[row].size() : 0;
    // Only growth is charged. A cell at row 9, column 2 of an empty sheet costs ten row vectors
    // and three cells; a second one at row 9, column 3 costs one cell more. The check comes before
    // Set, so the memory is not taken when the budget is spent.
    budget -= static_cast<qint64>(std::max<qsizetype>(row + 1 - rows, 0)) * qint64{sizeof(QVector<Cell>)} +
              static_cast<qint64>(std::max<qsizetype>(column + 1 - columns, 0)) * qint64{sizeof(Cell)};
    if (budget < 0)
        Fail(QStringLiteral("the cells would take more memory than a workbook of this size can hold"));
    sheet.Set(row, column, cell);
}

// What the global records say about one sheet before its own records are read.
struct SheetEntry
{
    // Counted from the start of the workbook stream to the sheet's first record.
    quint32 offset;
    quint8 visibility;
    quint8 type;
    QString name;
};

// Reads a sheet's records into its cells; returns where its records end.
int ParseSheet(const QByteArray& stream, const SheetEntry& entry, const QVector<QString>& sst, Sheet& sheet,
               qint64& budget)
{
    if (entry.offset > static_cast<quint32>(stream.size()))
        Fail(QStringLiteral("sheet \"%1\" starts past the end of the workbook stream").arg(entry.name));
    RecordReader reader(stream, static_cast<int>(entry.offset));
    Record rec;
    // The short circuit matters: when Next returns false rec holds nothing that was read. The
    // opening header is consumed here, which is why depth starts at 1.
    if (!reader.Next(rec) || rec.type != kBof)
        Fail(QStringLiteral("sheet \"%1\" does not start with a sheet header").arg(entry.name));
    int depth = 1; // charts embedded in a sheet bring their own BOF/EOF pairs
    while (reader.Next(rec)) {
        const char* d = rec.data;
        switch (rec.type) {
        case kBof:
            ++depth;
            break;
        case kEof:
            // Only the end record that closes the sheet's own header ends the sheet. With one
            // embedded chart depth goes 1, 2, 1, 0, and the position returned lies just behind the
            // last end record.
            if (--depth == 0)
                return reader.Pos();
            break;
        case kLabelSst: {
            Need(rec, 10);
            const quint32 index = U32(d + 6);
            // The index comes from the file, so it is checked against the strings that were really
            // read and not against the count in the table's header.
            if (index >= static_cast<quint32>(sst.size()))
                Fail(QStringLiteral("a cell names shared string %1 of a table of %2").arg(index).arg(sst.size()));
            Put(sheet, budget, U16(d), U16(d + 2), Cell{CellKind::Text, U16(d + 4), 0, sst[index]});
            break;
        }
        // Both kinds carry their text in the record itself, behind six bytes of row, column and
        // format, so the shared strings are not needed.
        case kLabel:
        case kRString: {
            Need(rec, 8);
            ContinuedReader text;
            text.Add(d + 6, rec.size - 6);
            Put(sheet, budget, U16(d), U16(d + 2), Cell{CellKind::Text, U16(d + 4), 0, text.UnicodeString()});
            break;
        }
        case kNumber:
            Need(rec, 14);
            Put(sheet, budget, U16(d), U16(d + 2), Cell{CellKind::Number, U16(d + 4), F64(d + 6), {}});
            break;
        case kRk:
            Need(rec, 10);
            Put(sheet, budget, U16(d), U16(d + 2), Cell{CellKind::Number, U16(d + 4), RkValue(U32(d + 6)), {}});
            break;
        case kMulRk: {
            Need(rec, 6);
            const int row = U16(d);
            const int first = U16(d + 2);
            // Six bytes are fixed (row, first column and a last column at the end) and each cell
            // takes six more. A record of 24 bytes holds (24 - 6) / 6 = 3 cells, at offsets 4, 10
            // and 16. The count comes from the length, so the last column is not read.
            const int count = (rec.size - 6) / 6;
            for (int i = 0; i < count; ++i) {
                const char* p = d + 4 + 6 * i;
                Put(sheet, budget, row, first + i, Cell{CellKind::Number, U16(p), RkValue(U32(p + 2)), {}});
            }
            break;
        }
        case kBoolErr: {
            Need(rec, 8);
            // The byte at 6 is the value and the byte at 7 says how to read it: zero for a
            // boolean, anything else for an error code. WriteCells writes the two bytes in the
            // same order.
            const bool error = d[7] != 0;
            Put(sheet, budget, U16(d), U16(d + 2),
                Cell{error ? CellKind::Error : CellKind::Boolean,
                     U16(d + 4),
                     static_cast<double>(static_cast<quint8>(d[6])),
                     {}});
            break;
        }
        // Only the last result of a formula becomes a cell. The expression itself lives on in the
        // sheet's raw records, so it returns to the file as long as the sheet is not modified; a
        // changed sheet is written with the results as plain values.
        case kFormula: {
            Need(rec, 20);
            const int row = U16(d);
            const int column = U16(d + 2);
            const quint16 xf = U16(d + 4);
            const char* result = d + 6;
            // The result is normally a double. A top word of 0xFFFF would make that double a NaN,
            // so the format uses it to mark a result of another kind, named by the first byte.
            if (U16(result + 6) != 0xFFFF) {
                Put(sheet, budget, row, column, Cell{CellKind::Number, xf, F64(result), {}});
                break;
            }
            switch (static_cast<quint8>(result[0])) {
            case 0: {
                // A text result follows in a STRING record, after any shared or array formula
                // record, and may go on in CONTINUE records.
                quint16 next = 0;
                // The type of the last peeked record stays in next when the loop ends, and the
                // test for the text record below relies on that.
                while (reader.PeekType(next) && (next == 0x04BC || next == 0x0221 || next == 0x0236)) {
                    Record skip;
                    reader.Next(skip);
                }
                // Stays empty when no text record follows, so the cell is still stored, as an
                // empty text.
                QString value;
                if (next == kString) {
                    Record str;
                    reader.Next(str);
                    ContinuedReader text;
                    text.Add(str.data, str.size);
                    while (reader.PeekType(next) && next == kContinue) {
                        Record more;
                        reader.Next(more);
                        // The parts are only collected here and decoded together afterwards,
                        // because a text may be cut at any character between two records.
                        text.Add(more.data, more.size);
                    }
                    value = text.UnicodeString();
                }
                Put(sheet, budget, row, column, Cell{CellKind::Text, xf, 0, value});
                break;
            }
            case 1:
                Put(sheet, budget, row, column, Cell{CellKind::Boolean, xf, static_cast<double>(result[2] != 0), {}});
                break;
            case 2:
                Put(sheet, budget, row, column,
                    Cell{CellKind::Error, xf, static_cast<double>(static_cast<quint8>(result[2])), {}});
                break;
            default:
                // A kind of result without a value of its own, or one not known here, is stored as
                // an empty text, so the cell counts as used and keeps its format.
                Put(sheet, budget, row, column, Cell{CellKind::Text, xf, 0, QString()});
                break;
            }
            break;
        }
        default:
            break; // blanks, formats, window and print settings carry no values
        }
    }
    // Reached when the records run out before the sheet's own end record, which a file cut short
    // would cause.
    Fail(QStringLiteral("sheet \"%1\" has no end record").arg(entry.name));
}

} // namespace

// A cell that was never stored and one that is stored as Empty both give null, so callers need not
// tell them apart. The pointer goes stale when the row or the list of rows is resized.
const Cell* Sheet::At(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size())
        return nullptr;
    const Cell& c = rows[row][column];
    return c.kind == CellKind::Empty ? nullptr : &c;
}

// Grows the sheet as needed and replaces what the cell held. Row and column must not be negative,
// and the limits of a sheet are not checked here; the parser checks them in Put.
void Sheet::Set(int row, int column, const Cell& cell)
{
    // This flag decides that the sheet is written from its cells and no longer from its raw
    // records, so code that changes rows directly has to set it too.
    modified = true;
    if (row >= rows.size())
        rows.resize(row + 1);
    QVector<Cell>& r = rows[row];
    if (column >= r.size())
        r.resize(column + 1);
    r[column] = cell;
}

int Sheet::ColumnCount() const
{
    int columns = 0;
    for (const QVector<Cell>& r : rows) {
        // Each row is searched from its end and only down to the widest column found so far. After
        // a row with five used columns, a row of three cells is not looked at.
        for (int c = static_cast<int>(r.size()) - 1; c >= columns; --c) {
            if (r[c].kind != CellKind::Empty) {
                columns = c + 1;
                break;
            }
        }
    }
    return columns;
}

// Gives the number of the last row with a value, counted from one, and not the number of filled
// rows: a single cell in row index 6 gives 7. A sheet without values gives 0.
int Sheet::UsedRowCount() const
{
    for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
        for (const Cell& c : rows[r]) {
            if (c.kind != CellKind::Empty)
                return r + 1;
        }
    }
    return 0;
}

// Empties a rectangle whose last row and column are included. Bounds outside the sheet are cut to
// it, and the cells lose their format along with their value.
void Sheet::Clear(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    modified = true;
    for (int r = std::max(firstRow, 0); r <= lastRow && r < rows.size(); ++r) {
        QVector<Cell>& row = rows[r];
        for (int c = std::max(firstColumn, 0); c <= lastColumn && c < row.size(); ++c)
            row[c] = Cell();
    }
    // Trailing empty cells and rows go, so the used area shrinks with them.
    for (QVector<Cell>& row : rows) {
        while (!row.isEmpty() && row.last().kind == CellKind::Empty)
            row.removeLast();
    }
    // Runs after the rows were shortened, since a row counts as empty here only when it has no
    // cells left. Clearing rows 2 to 4 of a five-row sheet leaves two rows; an empty row between
    // filled ones stays and keeps the rows below it in place.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
}

// Returns the first match. The pointer leads into the list of sheets, so it must be looked up
// again after sheets were added or removed.
Sheet* Workbook::Find(const QString& name)
{
    for (Sheet& s : sheets) {
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

const Sheet* Workbook::Find(const QString& name) const
{
    return const_cast<Workbook*>(this)->Find(name);
}

QString NumberText(double value)
{
    // A file may hold a number no sheet can show; read as empty it would pass for a 0.
    if (!std::isfinite(value))
        return text::OutOfRangeText();
    // Catches negative zero as well, which compares equal to 0 but would be printed as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // The longest fixed forms are the 309 digits of the largest double and the fractions near the
    // smallest one, which take a little over 320 characters, so 400 leave room.
    char buf[400];
    // Without a precision this gives the shortest digits that read back as the same double: 0.1
    // gives "0.1". The fixed form keeps exponents out, so 1e21 becomes a one with twenty-one
    // zeros.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString();
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString FitCellText(const QString& text)
{
    if (text.size() <= kMaxCellText)
        return text;
    qsizetype n = kMaxCellText;
    // When the cut would fall inside a surrogate pair the first half goes too, so the text ends
    // one unit short of the limit but remains valid UTF-16.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QString CellText(const Cell& cell)
{
    switch (cell.kind) {
    case CellKind::Text:
        return cell.text;
    case CellKind::Number:
        return NumberText(cell.number);
    case CellKind::Boolean:
        return cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error:
        // Shown as every spreadsheet program shows them.
        switch (static_cast<int>(cell.number)) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            // A code outside this list reads as an empty text, though the cell still counts as
            // used.
            return QString();
        }
    default:
        return QString();
    }
}

bool ParseStream(const QByteArray& stream, Workbook& out, QString* error)
{
    // The target is emptied first and again on failure, so a caller never sees sheets of an
    // earlier or half-read workbook.
    out = Workbook();
    try {
        RecordReader reader(stream, 0);
        Record rec;
        if (!reader.Next(rec) || rec.type != kBof || rec.size < 4)
            Fail(QStringLiteral("the file is not an Excel workbook"));
        // The first word is the format version and the second the kind of stream. SerializeStream
        // writes the same two values through WriteBof, so its output passes this test.
        if (U16(rec.data) != 0x0600 || U16(rec.data + 2) != 0x0005)
            Fail(QStringLiteral("the file is not an Excel 97-2003 workbook"));
        QVector<SheetEntry> entries;
        QVector<QString> sst;
        bool ended = false;
        while (!ended && reader.Next(rec)) {
            switch (rec.type) {
            case kEof:
                ended = true;
                break;
            case kFilePass:
                // Fail does not return, so the case needs no break and cannot fall into the next
                // one.
                Fail(QStringLiteral("the workbook is protected by a password"));
            case kExtSst:
                break; // written anew with the shared strings
            case kBoundSheet: {
                // The sheet list is not stored among the global records, only the place where it
                // stood. If 40 records came before it this is 40, and SerializeStream writes the
                // new list before globals[40].
                if (out.sheetListAt < 0)
                    out.sheetListAt = static_cast<int>(out.globals.size());
                Need(rec, 8);
                ContinuedReader name;
                name.Add(rec.data + 6, rec.size - 6);
                // Sheet names have a length of one byte where cell texts have two, hence the
                // argument to UnicodeString.
                entries.push_back({U32(rec.data), static_cast<quint8>(rec.data[4] & 0x03),
                                   static_cast<quint8>(rec.data[5]), name.UnicodeString(true)});
                break;
            }
            case kSst: {
                Need(rec, 8);
                if (out.sharedStringsAt < 0)
                    out.sharedStringsAt = static_cast<int>(out.globals.size());
                // The first eight bytes are two counts, which are left out, so the reader starts
                // on the first string.
                ContinuedReader strings;
                strings.Add(rec.data + 8, rec.size - 8);
                quint16 next = 0;
                while (reader.PeekType(next) && next == kContinue) {
                    // Taking the CONTINUE records here keeps them out of the global records, where
                    // they would otherwise be stored and written back behind the wrong record.
                    // Reusing rec does no harm, as strings points into the stream itself.
                    reader.Next(rec);
                    strings.Add(rec.data, rec.size);
                }
                // The count in the header may differ from the strings present (some writers
                // get it wrong); the table holds the strings that are there.
                while (!strings.AtEnd())
                    sst.push_back(strings.UnicodeString());
                break;
            }
            default:
                if (rec.type == kDateMode && rec.size >= 2)
                    out.date1904 = U16(rec.data) != 0;
                // Formatting records are stored twice: in globals, in order, for writing this
                // workbook back, and in formatting, where CountXf counts the cell formats.
                if (rec.type == kFont || rec.type == kFormat || rec.type == kXf || rec.type == kStyle ||
                    rec.type == kPalette)
                    out.formatting.push_back({rec.type, QByteArray(rec.data, rec.size)});
                out.globals.push_back({rec.type, QByteArray(rec.data, rec.size)});
                break;
            }
        }
        if (!ended)
            Fail(QStringLiteral("the workbook has no end record"));
        out.read = true;
        // Kept whole and in order, because the raw records of unchanged sheets name their texts by
        // position in this table.
        out.sharedStrings = sst;
        // Each sheet's records follow the global ones and no two sheets share records: a damaged
        // sheet list pointing many sheets at the same records would read them again for each.
        QVector<int> order(entries.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts positions and not the entries, so sheets are read in stream order but stored in
        // the order of the sheet list. Offsets 9000 and 5000 give the order 1, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return entries[a].offset < entries[b].offset; });
        qint64 budget = CellMemoryBudget(stream.size());
        // The reader stands just behind the global end record here, which is the first place where
        // a sheet may start.
        qint64 nextFree = reader.Pos();
        out.sheets.resize(entries.size());
        for (int i : order) {
            const SheetEntry& e = entries[i];
            // Two entries with the same offset also end here: after the first is read nextFree
            // lies behind its records.
            if (e.offset < nextFree)
                Fail(QStringLiteral("sheet \"%1\" starts inside the records of another part of the workbook")
                         .arg(e.name));
            Sheet& sheet = out.sheets[i];
            sheet.name = e.name;
            sheet.visibility = e.visibility;
            sheet.type = e.type;
            const int end = ParseSheet(stream, e, sst, sheet, budget);
            if (e.type != 0)
                sheet.rows.clear(); // charts, macro sheets and modules hold no table
            // The records are kept as they stand, including those the parser passes over, so an
            // unchanged sheet loses none of its formulas, charts or settings when it is written.
            sheet.raw = stream.mid(e.offset, end - static_cast<int>(e.offset));
            // Has to come after ParseSheet, because storing each parsed cell went through Set,
            // which raised the flag.
            sheet.modified = false;
            nextFree = end;
        }
    } catch (const Failure& f) {
        out = Workbook();
        if (error)
            *error = f.message;
        return false;
    }
    return true;
}

namespace {

// Collects the stream in the little-endian order of the format. Records are written as Begin, the
// fields, End with the position Begin returned; they cannot be nested, since the inner header
// would count as data of the outer one.
class Writer
{
public:
    QByteArray bytes;

    void U8(quint8 v) { bytes.append(static_cast<char>(v)); }
    void U16(quint16 v)
    {
        const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        bytes.append(b, 2);
    }
    void U32(quint32 v)
    {
        const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
        bytes.append(b, 4);
    }
    void F64(double d)
    {
        quint64 bits;
        std::memcpy(&bits, &d, sizeof d);
        char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<char>(bits >> (8 * i));
        bytes.append(b, 8);
    }
    // Starts a record; End fills in its length.
    int Begin(quint16 type)
    {
        U16(type);
        U16(0);
        // This is the position of the first data byte. The two bytes of length lie just before it,
        // where End fills them in.
        return static_cast<int>(bytes.size());
    }
    void End(int start)
    {
        // The length field has 16 bits, and nothing here splits longer data. Callers keep their
        // records short, and WriteSst starts CONTINUE records itself.
        const int size = static_cast<int>(bytes.size()) - start;
        bytes[start - 2] = static_cast<char>(size & 0xFF);
        bytes[start - 1] = static_cast<char>(size >> 8);
    }
    void Record(quint16 type, const QByteArray& data)
    {
        U16(type);
        U16(static_cast<quint16>(data.size()));
        bytes.append(data);
    }
    // Writes only the characters; the length and flags before them are up to the caller. With wide
    // false the high byte is dropped, so the text must have passed FitsCompressed.
    void Chars(QStringView s, bool wide)
    {
        const qsizetype at = bytes.size();
        bytes.resize(at + s.size() * (wide ? 2 : 1));
        char* p = bytes.data() + at;
        for (QChar c : s) {
            *p++ = static_cast<char>(c.unicode() & 0xFF);
            if (wide)
                *p++ = static_cast<char>(c.unicode() >> 8);
        }
    }
};

bool FitsCompressed(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

void WriteBof(Writer& w, quint16 type)
{
    const int r = w.Begin(kBof);
    w.U16(0x0600);
    w.U16(type);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    w.U32(0);
    w.U32(0x06);
    w.End(r);
}

// The formats every workbook starts with: four fonts, fifteen style formats, the default cell
// format (15) and the Normal style.
void WriteDefaultFormatting(Writer& w)
{
    for (int i = 0; i < 4; ++i) {
        const int r = w.Begin(kFont);
        w.U16(200); // 10 points
        w.U16(0);
        w.U16(0x7FFF);
        w.U16(400);
        w.U16(0);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        w.U8(0);
        const QString face = QStringLiteral("Arial");
        w.U8(static_cast<quint8>(face.size()));
        w.U8(0);
        w.Chars(face, false);
        w.End(r);
    }
    for (int i = 0; i < 16; ++i) {
        const bool style = i < 15;
        const int r = w.Begin(kXf);
        w.U16(0);
        w.U16(0);
        w.U16(style ? 0xFFF5 : 0x0001);
        w.U8(0x20);
        w.U8(0);
        w.U8(0);
        w.U8(style && i > 0 ? 0xF4 : 0x00);
        w.U32(0);
        w.U32(0);
        w.U16(0x20C0);
        w.End(r);
    }
    const int r = w.Begin(kStyle);
    w.U16(0x8000);
    w.U8(0);
    w.U8(0xFF);
    w.End(r);
}

int CountXf(const Workbook& book)
{
    int n = 0;
    for (const auto& rec : book.formatting)
        n += rec.first == kXf ? 1 : 0;
    return n;
}

// The shared-string table with its CONTINUE records, and the index Excel uses to find strings.
void WriteSst(Writer& w, const QVector<QString>& strings, quint32 total)
{
    struct Bucket
    {
        quint32 streamPos;
        quint16 recordOffset;
    };
    QVector<Bucket> buckets;
    // Keeps the index to at most 128 buckets, so it fits into one record. 500 strings give 500 /
    // 128 + 1 = 4, raised to 8; 2000 strings give 16 and so 125 buckets.
    const int perBucket = std::max(8, static_cast<int>(strings.size() / 128) + 1);

    int record = w.Begin(kSst);
    w.U32(total);
    w.U32(static_cast<quint32>(strings.size()));
    // Counts what is still free in the current record. Both lambdas see record by reference, so
    // after next the count starts over for the new CONTINUE record.
    auto room = [&] { return kMaxRecordData - (static_cast<int>(w.bytes.size()) - record); };
    auto next = [&] {
        w.End(record);
        record = w.Begin(kContinue);
    };
    for (int i = 0; i < strings.size(); ++i) {
        const QString& s = strings[i];
        const bool wide = !FitsCompressed(s);
        const int charSize = wide ? 2 : 1;
        // The length, flags and first character stay together in one record. A character
        // outside the basic plane (two UTF-16 units) is never split between records either:
        // readers decode each record's characters on their own.
        const auto whole = [&](qsizetype at) { return at + 1 < s.size() && s.at(at).isHighSurrogate() ? 2 : 1; };
        // The length and flags take three bytes. With five bytes left, a text that starts with a
        // surrogate pair needs 3 + 2 * 2 = 7 and moves to the next record as a whole, without an
        // extra flags byte, because no characters have been written yet.
        if (room() < 3 + charSize * whole(0))
            next();
        if (i % perBucket == 0) {
            // The writer holds the stream from its first byte, so its size is the absolute
            // position. The second number counts from the record's header, hence the 4: the first
            // string lies behind eight bytes of counts, at 12.
            buckets.push_back(
                {static_cast<quint32>(w.bytes.size()), static_cast<quint16>(w.bytes.size() - record + 4)});
        }
        w.U16(static_cast<quint16>(s.size()));
        w.U8(wide ? 1 : 0);
        qsizetype done = 0;
        while (done < s.size()) {
            int fit = room() / charSize;
            if (fit < whole(done)) {
                next();
                // Characters that go on in a new record need the flags byte again, which
                // UnicodeString expects at this very place.
                w.U8(wide ? 1 : 0);
                fit = room() / charSize;
            }
            qsizetype take = std::min<qsizetype>(fit, s.size() - done);
            // If the last unit that fits is the first half of a pair, it waits for the next
            // record: of ten that fit, nine are written. At least one unit is left, since the
            // check above made room for a whole pair at the start.
            if (done + take < s.size() && s.at(done + take - 1).isHighSurrogate())
                --take;
            w.Chars(QStringView(s).mid(done, take), wide);
            done += take;
        }
    }
    w.End(record);

    const int ext = w.Begin(kExtSst);
    w.U16(static_cast<quint16>(perBucket));
    for (const Bucket& b : buckets) {
        w.U32(b.streamPos);
        w.U16(b.recordOffset);
        w.U16(0);
    }
    w.End(ext);
}

} // namespace

namespace {

// A sheet written back from its own records.
bool Kept(const Sheet& sheet)
{
    // A sheet made in memory has no raw records, so it is written from its cells even when its
    // flag is not set.
    return !sheet.modified && !sheet.raw.isEmpty();
}

// A kept sheet's records, less the row index that points at absolute stream positions (it is
// optional, and would be wrong once the sheet moves).
void WriteKeptSheet(Writer& w, const Sheet& sheet)
{
    RecordReader reader(sheet.raw, 0);
    Record rec;
    bool cells = false;
    while (reader.Next(rec)) {
        if (rec.type == kIndex && !cells)
            continue;
        cells = cells || rec.type == kLabelSst || rec.type == kFormula || rec.type == kNumber || rec.type == kRk;
        // Copies the four bytes of header along with the data, so the record arrives unchanged.
        // Text cells still name the right strings because SerializeStream leaves the old strings
        // in their places.
        w.bytes.append(sheet.raw.constData() + rec.offset, 4 + rec.size);
    }
}

void WriteCells(Writer& w, const Sheet& sheet, bool first, int xfCount, const QHash<QString, quint32>& index)
{
    // A format the workbook does not have falls back to the default cell format (or the last
    // one of a workbook with fewer than sixteen).
    const quint16 fallback = static_cast<quint16>(xfCount > 15 ? 15 : std::max(xfCount - 1, 0));
    WriteBof(w, 0x0010);
    {
        const int r = w.Begin(kDimensions);
        const int rowsUsed = sheet.UsedRowCount();
        w.U32(0);
        // The end of the used area is one past the last row, so the row count can be written as it
        // is; the same goes for the columns below.
        w.U32(static_cast<quint32>(rowsUsed));
        w.U16(0);
        w.U16(static_cast<quint16>(rowsUsed ? sheet.ColumnCount() : 0));
        w.U16(0);
        w.End(r);
    }
    for (int row = 0; row < sheet.rows.size(); ++row) {
        const QVector<Cell>& cells = sheet.rows[row];
        for (int col = 0; col < cells.size(); ++col) {
            const Cell& c = cells[col];
            // The format number may come from another workbook or from the file, and one past the
            // end of the format table would make the record invalid.
            const quint16 xf = c.xf < xfCount ? c.xf : fallback;
            switch (c.kind) {
            case CellKind::Empty:
                continue;
            case CellKind::Text: {
                const int r = w.Begin(kLabelSst);
                w.U16(static_cast<quint16>(row));
                w.U16(static_cast<quint16>(col));
                w.U16(xf);
                // A text missing from the index would silently become string 0, so the index has
                // to be built from the same cells, as SerializeStream does before it calls this.
                w.U32(index.value(c.text));
                w.End(r);
                break;
            }
            case CellKind::Number: {
                const int r = w.Begin(kNumber);
                w.U16(static_cast<quint16>(row));
                w.U16(static_cast<quint16>(col));
                w.U16(xf);
                w.F64(c.number);
                w.End(r);
                break;
            }
            case CellKind::Boolean:
            case CellKind::Error: {
                const int r = w.Begin(kBoolErr);
                w.U16(static_cast<quint16>(row));
                w.U16(static_cast<quint16>(col));
                w.U16(xf);
                // For both kinds the number holds the byte as it was read: a division by zero is
                // written as 7 followed by 1.
                w.U8(static_cast<quint8>(c.number));
                w.U8(c.kind == CellKind::Error ? 1 : 0);
                w.End(r);
                break;
            }
            }
        }
    }
    {
        const int r = w.Begin(kWindow2);
        w.U16(first ? 0x06B6 : 0x00B6);
        w.U16(0);
        w.U16(0);
        w.U16(0x40);
        w.U16(0);
        w.U16(0);
        w.U16(0);
        w.U32(0);
        w.End(r);
    }
    w.Record(kEof, QByteArray());
}

} // namespace

QByteArray SerializeStream(const Workbook& book)
{
    // The shared strings: those of the workbook as it was read come first and keep their
    // places, because kept sheets point into them; the texts of written sheets follow, each once.
    QVector<QString> strings = book.sharedStrings;
    QHash<QString, quint32> index;
    for (int i = 0; i < strings.size(); ++i) {
        // The old table may hold a text more than once. The first place wins for new references,
        // but the duplicates stay: "a", "b", "a" gives a = 0 and b = 1, and the next new text gets
        // 3.
        if (index.find(strings[i]) == index.end())
            index.insert(strings[i], static_cast<quint32>(i));
    }
    quint32 total = 0;
    for (const Sheet& sheet : book.sheets) {
        const bool kept = Kept(sheet);
        for (const QVector<Cell>& row : sheet.rows) {
            for (const Cell& c : row) {
                if (c.kind != CellKind::Text)
                    continue;
                // Counts the text cells and not the different texts, and does so for kept sheets
                // as well, because the table's header wants the number of uses.
                ++total;
                if (!kept && index.find(c.text) == index.end()) {
                    index.insert(c.text, static_cast<quint32>(strings.size()));
                    strings.push_back(c.text);
                }
            }
        }
    }
    // A workbook that was read keeps its own formats; a new one gets the standard ones.
    const bool keepFormats = CountXf(book) >= 16;
    // A workbook that was read is counted as it is, even with fewer than sixteen formats, since
    // its own records are what gets written. The number must match the formats in the output,
    // because WriteCells checks cells against it.
    const int xfCount = book.read || keepFormats ? CountXf(book) : 16;

    Writer w;
    // Only an estimate that saves reallocations: a text cell takes 14 bytes, four of header and
    // ten of data.
    w.bytes.reserve(static_cast<qsizetype>(total) * 14 + strings.size() * 24 + 4096);
    QVector<int> offsetFields;
    auto sheetList = [&] {
        for (const Sheet& sheet : book.sheets) {
            const int r = w.Begin(kBoundSheet);
            // The offset of a sheet is not known until its records are written, so the place of
            // the field is remembered here and filled in further down. Positions are kept instead
            // of pointers because the buffer moves as it grows.
            offsetFields.push_back(static_cast<int>(w.bytes.size()));
            w.U32(0);
            w.U8(sheet.visibility);
            // A sheet written from its cells becomes a plain worksheet whatever it was before, so
            // its type has to be 0.
            w.U8(Kept(sheet) ? sheet.type : 0);
            // Excel allows 31 characters in a sheet name.
            const QString name = sheet.name.left(31);
            const bool wide = !FitsCompressed(name);
            w.U8(static_cast<quint8>(name.size()));
            w.U8(wide ? 1 : 0);
            w.Chars(name, wide);
            w.End(r);
        }
    };

    WriteBof(w, 0x0005);
    if (book.read) {
        // The workbook's own global records, with the sheet list and strings put back in place.
        const int count = static_cast<int>(book.globals.size());
        const int listAt = book.sheetListAt < 0 ? count : book.sheetListAt;
        // The strings never go before the sheet list, even where the recorded places say
        // otherwise.
        const int stringsAt = std::max(listAt, book.sharedStringsAt < 0 ? count : book.sharedStringsAt);
        // Runs one step past the last record, so that a list or table whose place is the very end
        // is still written. With three records and no string table read, the strings come at i =
        // 3, and the break keeps globals[3] from being touched.
        for (int i = 0; i <= count; ++i) {
            if (i == listAt)
                sheetList();
            if (i == stringsAt)
                WriteSst(w, strings, total);
            if (i == count)
                break;
            const auto& rec = book.globals[i];
            if (rec.first == kSupBook && rec.second.size() == 4 && U16(rec.second.constData() + 2) == 0x0401) {
                // This workbook's own entry counts its sheets.
                QByteArray data = rec.second;
                // The count is two bytes, low one first: 300 sheets give 2C 01. The copy is
                // changed and not the workbook, which is const here.
                data[0] = static_cast<char>(book.sheets.size() & 0xFF);
                data[1] = static_cast<char>(book.sheets.size() >> 8);
                w.Record(rec.first, data);
            } else {
                w.Record(rec.first, rec.second);
            }
        }
    } else {
        w.Record(kCodePage, QByteArray("\xB0\x04", 2)); // UTF-16
        {
            const int r = w.Begin(kWindow1);
            w.U16(0);
            w.U16(0);
            w.U16(0x3A5C);
            w.U16(0x23BE);
            w.U16(0x0038);
            w.U16(0);
            w.U16(0);
            w.U16(1);
            w.U16(0x0258);
            w.End(r);
        }
        w.Record(kDateMode, book.date1904 ? QByteArray("\x01\x00", 2) : QByteArray("\x00\x00", 2));
        if (keepFormats) {
            // Formats handed over from elsewhere are used only if there are at least sixteen, so
            // the default cell format 15 that WriteCells falls back to exists.
            for (const auto& rec : book.formatting)
                w.Record(rec.first, rec.second);
        } else {
            WriteDefaultFormatting(w);
        }
        sheetList();
        WriteSst(w, strings, total);
    }
    w.Record(kEof, QByteArray());

    for (int s = 0; s < book.sheets.size(); ++s) {
        const Sheet& sheet = book.sheets[s];
        const quint32 at = static_cast<quint32>(w.bytes.size());
        // Fills in the offset that the sheet list left as zero. The sheets have to be written in
        // the order of that list, because offsetFields is indexed by the sheet's number.
        for (int i = 0; i < 4; ++i)
            w.bytes[offsetFields[s] + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
        if (Kept(sheet))
            WriteKeptSheet(w, sheet);
        else
            WriteCells(w, sheet, s == 0, xfCount, index);
    }
    if (w.bytes.size() < kMinStreamSize)
        w.bytes.append(QByteArray(kMinStreamSize - w.bytes.size(), '\0'));
    return w.bytes;
}

namespace {

// The compound-file library, loaded when the first workbook is opened or written: the program
// starts without it and the GLib libraries it brings, and where it is missing the workbook
// cannot be opened. Its GLib calls are taken from the same place.
#define TW_GSF_FUNCTIONS(X)                                                                                            \
    X(g_error_free)                                                                                                    \
    X(g_log_set_handler)                                                                                               \
    X(g_object_unref)                                                                                                  \
    X(g_type_check_instance_is_a)                                                                                      \
    X(gsf_infile_child_by_index)                                                                                       \
    X(gsf_infile_child_by_name)                                                                                        \
    X(gsf_infile_get_type)                                                                                             \
    X(gsf_infile_msole_new)                                                                                            \
    X(gsf_infile_name_by_index)                                                                                        \
    X(gsf_infile_num_children)                                                                                         \
    X(gsf_init)                                                                                                        \
    X(gsf_input_memory_new)                                                                                            \
    X(gsf_input_read)                                                                                                  \
    X(gsf_input_size)                                                                                                  \
    X(gsf_outfile_msole_new)                                                                                           \
    X(gsf_outfile_new_child)                                                                                           \
    X(gsf_output_close)                                                                                                \
    X(gsf_output_memory_get_bytes)                                                                                     \
    X(gsf_output_memory_new)                                                                                           \
    X(gsf_output_size)                                                                                                 \
    X(gsf_output_write)

// The full name with its version is needed, because the plain name without it normally comes only
// with the development package.
constexpr const char* kGsfLibrary = "libgsf-1.so.114";
const char* g_gsfLibrary = kGsfLibrary;

// One pointer for each library function in the list above, with its type taken from the headers,
// so calls are checked by the compiler although the program is not linked against the library. The
// pointers may be used only when loaded is true.
struct GsfLibrary
{
#define TW_GSF_POINTER(name) decltype(&::name) name = nullptr;
    TW_GSF_FUNCTIONS(TW_GSF_POINTER)
#undef TW_GSF_POINTER
    bool loaded = false;
};

// Loaded and set up once, whichever thread needs it first.
const GsfLibrary& Gsf()
{
    static const GsfLibrary library = [] {
        GsfLibrary l;
        // The handle is never closed, since the pointers stay in use until the program ends.
        // Searching it also covers the libraries it depends on, which is how the GLib functions
        // are found.
        void* handle = dlopen(g_gsfLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        bool all = true;
#define TW_GSF_RESOLVE(name)                                                                                           \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                                \
    all = all && l.name;
        // A single missing function makes the whole library count as not loaded, so callers test
        // one flag and not each pointer.
        TW_GSF_FUNCTIONS(TW_GSF_RESOLVE)
#undef TW_GSF_RESOLVE
        if (all) {
            l.gsf_init();
            // A damaged file is reported by the reader; the library's own warnings would only
            // clutter the terminal.
            l.g_log_set_handler(
                "libgsf:msole",
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        }
        l.loaded = all;
        return l;
    }();
    return library;
}

QString GsfMissing()
{
    return QStringLiteral("the library %1 that reads and writes Excel files cannot be loaded (install the "
                          "package libgsf-1-114)")
        .arg(QString::fromLatin1(g_gsfLibrary));
}

// Owns one reference to a library object and gives it back when it goes out of scope. Objects are
// released in the reverse order of their declaration, so a child goes before the container it was
// taken from.
template <typename T> struct GObjectPtr
{
    T* p = nullptr;
    GObjectPtr() = default;
    explicit GObjectPtr(T* ptr) : p(ptr) {}
    ~GObjectPtr()
    {
        if (p)
            Gsf().g_object_unref(p);
    }
    // A copy would give the same reference back twice.
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// The library's cast macros call into GLib; the types are known here, so plain casts do.
template <typename To, typename From> To* As(From* p)
{
    return reinterpret_cast<To*>(p);
}

// Stream sizes beyond this are not workbooks of a shop (and would not fit the sheet limits).
constexpr gsf_off_t kMaxStream = 512 * 1024 * 1024;

} // namespace

namespace {
// Declared ahead because ParseFile uses it before its definition.
bool ReadEntries(GsfInfile* storage, bool top, QVector<OleEntry>& out, gsf_off_t& budget);
} // namespace

bool ParseFile(const QByteArray& file, Workbook& out, QString* error)
{
    out = Workbook();
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    const GsfLibrary& gsf = Gsf();
    if (!gsf.loaded)
        return fail(GsfMissing());
    // The library reads straight from the bytes of file and does not own them, hence the FALSE;
    // file outlives the input because the caller holds it.
    GObjectPtr<GsfInput> input(
        gsf.gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), file.size(), FALSE));
    if (!input.p)
        return fail(QStringLiteral("the file is not an Excel workbook"));
    GError* gerror = nullptr;
    GObjectPtr<GsfInfile> ole(gsf.gsf_infile_msole_new(input.p, &gerror));
    if (gerror)
        gsf.g_error_free(gerror);
    if (!ole.p)
        return fail(QStringLiteral("the file is not an Excel workbook"));
    GObjectPtr<GsfInput> stream(gsf.gsf_infile_child_by_name(ole.p, "Workbook"));
    if (!stream.p) {
        GObjectPtr<GsfInput> old(gsf.gsf_infile_child_by_name(ole.p, "Book"));
        return fail(old.p ? QStringLiteral("the file is an Excel 5.0/95 workbook; save it as Excel 97-2003")
                          : QStringLiteral("the file is not an Excel workbook"));
    }
    const gsf_off_t size = gsf.gsf_input_size(stream.p);
    // The limit also keeps the size within an int, which the record reader uses for its positions.
    if (size < 0 || size > kMaxStream)
        return fail(QStringLiteral("the workbook stream is damaged"));
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    // An empty stream skips the read and is then turned down by ParseStream, which finds no header
    // in it.
    if (size > 0 && !gsf.gsf_input_read(stream.p, static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes.data())))
        return fail(QStringLiteral("the workbook stream is damaged"));
    if (!ParseStream(bytes, out, error))
        return false;
    // Document properties and the like go back into the file as they were; a workbook whose
    // other parts cannot be read is still read, and written without them.
    gsf_off_t budget = kMaxStream;
    // Has to follow ParseStream, which resets the workbook and would wipe the entries. A failure
    // may leave some of them in the list, so it is cleared and not kept in part.
    if (!ReadEntries(ole.p, true, out.otherStreams, budget))
        out.otherStreams.clear();
    return true;
}

QByteArray SerializeFile(const Workbook& book, QString* error)
{
    return WrapStream(SerializeStream(book), error, book.otherStreams);
}

void SetCompoundLibraryForTests(const char* soname)
{
    // The library is loaded once, so a name set after the first use changes only the error text.
    // The pointer is stored and not the characters, so the name has to stay in memory; null brings
    // back the usual library.
    g_gsfLibrary = soname ? soname : kGsfLibrary;
}

bool IsReadOnly(const QString& path)
{
    const QFileInfo info(path);
    // The mode bits, not the access check: a file nobody may write stays read-only even for
    // an administrator.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // A file that does not exist is not read-only, so Save can create it.
    return info.exists() && (!info.isWritable() || !(info.permissions() & writeBits));
}

namespace {

// The entries of a storage other than the workbook stream, read whole.
bool ReadEntries(GsfInfile* storage, bool top, QVector<OleEntry>& out, gsf_off_t& budget)
{
    const GsfLibrary& gsf = Gsf();
    const int count = gsf.gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf.gsf_infile_name_by_index(storage, i);
        // Only the top level leaves out the workbook stream, which is written separately; an entry
        // of that name inside a nested storage is kept.
        if (!name || (top && std::strcmp(name, "Workbook") == 0))
            continue;
        GObjectPtr<GsfInput> child(gsf.gsf_infile_child_by_index(storage, i));
        if (!child.p)
            return false;
        OleEntry entry;
        entry.name = QString::fromUtf8(name);
        // A matching type alone does not make a storage: a negative number of children marks a
        // plain stream, which is read as data in the other branch.
        if (gsf.g_type_check_instance_is_a(As<GTypeInstance>(child.p), gsf.gsf_infile_get_type()) &&
            gsf.gsf_infile_num_children(As<GsfInfile>(child.p)) >= 0) {
            entry.storage = true;
            if (!ReadEntries(As<GsfInfile>(child.p), false, entry.children, budget))
                return false;
        } else {
            const gsf_off_t size = gsf.gsf_input_size(child.p);
            // The budget is shared with the nested storages, so the limit holds for the sum of the
            // entries. A negative size would raise it, but the next line gives up in that case.
            budget -= size;
            if (size < 0 || budget < 0)
                return false;
            entry.data.resize(static_cast<qsizetype>(size));
            if (size > 0 &&
                !gsf.gsf_input_read(child.p, static_cast<size_t>(size), reinterpret_cast<guint8*>(entry.data.data())))
                return false;
        }
        out.push_back(std::move(entry));
    }
    return true;
}

bool WriteEntries(GsfOutfile* storage, const QVector<OleEntry>& entries)
{
    const GsfLibrary& gsf = Gsf();
    for (const OleEntry& e : entries) {
        GObjectPtr<GsfOutput> child(gsf.gsf_outfile_new_child(storage, e.name.toUtf8().constData(), e.storage));
        if (!child.p)
            return false;
        bool ok = e.storage ? WriteEntries(As<GsfOutfile>(child.p), e.children)
                            : gsf.gsf_output_write(child.p, static_cast<size_t>(e.data.size()),
                                                   reinterpret_cast<const guint8*>(e.data.constData()));
        // The entry is closed even after a failed write, and a storage only after its children are
        // written. Putting the close first keeps the short circuit from skipping it.
        ok = gsf.gsf_output_close(child.p) && ok;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

QByteArray WrapStream(const QByteArray& stream, QString* error, const QVector<OleEntry>& others)
{
    const GsfLibrary& gsf = Gsf();
    if (!gsf.loaded) {
        if (error)
            *error = GsfMissing();
        return QByteArray();
    }
    GObjectPtr<GsfOutput> sink(gsf.gsf_output_memory_new());
    GObjectPtr<GsfOutfile> ole(gsf.gsf_outfile_msole_new(sink.p));
    bool ok = ole.p != nullptr;
    if (ok) {
        GObjectPtr<GsfOutput> child(gsf.gsf_outfile_new_child(ole.p, "Workbook", FALSE));
        ok = child.p && gsf.gsf_output_write(child.p, static_cast<size_t>(stream.size()),
                                             reinterpret_cast<const guint8*>(stream.constData()));
        if (child.p)
            ok = gsf.gsf_output_close(child.p) && ok;
        ok = ok && WriteEntries(ole.p, others);
        // The container is closed before its bytes are fetched, because closing it writes the
        // directory and tables that make the file complete. This too runs after a failure.
        ok = gsf.gsf_output_close(As<GsfOutput>(ole.p)) && ok;
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("the workbook could not be put together");
        return QByteArray();
    }
    const guint8* data = gsf.gsf_output_memory_get_bytes(As<GsfOutputMemory>(sink.p));
    // The bytes belong to sink, so they are copied into the result before sink is released at the
    // end of the function.
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(gsf.gsf_output_size(sink.p)));
}

bool Load(const QString& path, Workbook& out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be opened: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself and may return just a part of the file, which would
    // otherwise be blamed on the workbook's contents.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    if (!ParseFile(bytes, out, &why)) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be read as a workbook: %2").arg(path, why);
        return false;
    }
    return true;
}

bool Save(const QString& path, const Workbook& book, QString* error)
{
    QString why;
    // The whole file is built in memory before the target is touched, so a workbook that cannot be
    // put together leaves the old file as it is. An empty result stands for failure, as a finished
    // compound file has contents.
    const QByteArray bytes = SerializeFile(book, &why);
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be written: %2").arg(path, why);
        return false;
    }
    // Renaming over a read-only file would succeed in a writable folder; it must not.
    if (IsReadOnly(path)) {
        if (error)
            *error = QStringLiteral("The file '%1' is read-only").arg(path);
        return false;
    }
    QSaveFile file(path);
    // The bytes go to a temporary file, and commit puts it in place of the old one, so a full disk
    // or a short write leaves the old workbook intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("The file '%1' cannot be written: %2").arg(path, file.errorString());
        // Comes after the error text was taken and drops the temporary file.
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace xls
