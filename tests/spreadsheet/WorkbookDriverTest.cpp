// The spreadsheet driver on real workbooks: files written by xlwt, LibreOffice and by hand are
// read as xlrd reads them; what it writes xlrd and LibreOffice read back; damaged files and
// places that cannot be written fail with the driver's message and leave files as they were.
#include "XlsReader.h"

#include "../support/TestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "spreadsheet/ExcelSheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using testing_support::ReadFile;
using namespace xls_test;

namespace {

QString Connect(const QString& file)
{
    return CExcelSheet::ConnectionString(db::SpreadsheetDriverName(), file);
}

// One sheet as the driver returns it. The sheet's first row has gone into names, so rows[0] is the
// sheet's row 2.
struct Table
{
    QStringList names;
    QVector<QStringList> rows;
};

// Reads a whole sheet through a connection of its own, so the result reflects what is on disk and
// not changes still pending in another connection. A missing file, sheet or driver surfaces as a
// CDBException, which fails the calling test.
Table Select(const QString& file, const QString& sheet)
{
    CDatabase database;
    database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
    CRecordset set(&database);
    // A1:IV65536 is the full grid of an .xls sheet, 256 columns by 65536 rows, so no cell can lie
    // outside the range. The sheet name goes into the brackets unescaped and must not contain a
    // closing bracket.
    set.Open(CRecordset::forwardOnly, QStringLiteral("SELECT * FROM [%1$A1:IV65536]").arg(sheet));
    Table t;
    for (int i = 0; i < set.GetODBCFieldCount(); ++i)
        t.names << set.GetFieldName(i);
    // The end is tested before the first row is read, so a sheet with only a header, or with
    // nothing in it, gives no rows.
    for (; !set.IsEOF(); set.MoveNext()) {
        QStringList row;
        for (int i = 0; i < set.GetODBCFieldCount(); ++i)
            row << set.Field(i);
        t.rows << row;
    }
    database.Close();
    return t;
}

// Each test gets a temporary folder of its own, so the workbooks it changes are copies that no
// other test sees.
struct DriverTest : ::testing::Test
{
    QTemporaryDir dir;
    testing_support::MessageBoxes boxes;
    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // The installed flag outlives a single test. Restoring it here, even after a failed assertion,
    // keeps a test that hides the driver from breaking those that run after it.
    void TearDown() override { db::SetSpreadsheetDriverInstalled(true); }
};

// Every sheet of every workbook from other programs reads as xlrd reads it.
TEST_F(DriverTest, ReadsEverySheetOfOtherProgramsWorkbooksAsXlrdDoes)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    for (const char* name :
         {"products-xlwt.xls", "products-libreoffice.xls", "several-sheets-xlwt.xls", "several-sheets-libreoffice.xls",
          "records-by-hand.xls", "errors-xlwt.xls", "errors-libreoffice.xls"}) {
        SCOPED_TRACE(name);
        const QString file = CopyFixture(QString::fromLatin1(name), dir.path());
        QString why;
        const auto expected = ReadWithXlrd(file, &why);
        // An assertion and not an expectation, because the loop below dereferences the result.
        ASSERT_TRUE(expected) << why.toStdString();
        for (const ReadSheet& sheet : *expected) {
            SCOPED_TRACE(sheet.name.toStdString());
            const Table t = Select(file, sheet.name);
            // The header row names the columns (an empty heading is named by its position).
            QStringList header = sheet.rows.value(0);
            // Column numbers count from 1: an empty heading at index 2 becomes F3.
            for (qsizetype c = 0; c < header.size(); ++c) {
                if (header[c].isEmpty())
                    header[c] = QStringLiteral("F%1").arg(c + 1);
            }
            // xlrd may report more columns than the driver does, so the expected header is cut to
            // the driver's width. Extra columns from the driver still fail, because cutting never
            // lengthens the list.
            header = header.mid(0, t.names.size());
            EXPECT_EQ(t.names, header);
            for (int r = 1; r < sheet.rows.size(); ++r) {
                QStringList want = sheet.rows[r].mid(0, t.names.size());
                // The opposite case: an xlrd row shorter than the driver's header is filled with
                // empty texts, so both lists have the same length when they are compared.
                while (want.size() < t.names.size())
                    want << QString();
                // Sheet row r is data row r - 1, since the header is not among the rows. A row the
                // driver does not return counts as all empty, so it may leave out trailing empty
                // rows, but a missing row that holds any text fails.
                const QStringList got = r - 1 < t.rows.size() ? t.rows[r - 1] : QStringList(want.size(), QString());
                EXPECT_EQ(got, want) << "row " << r + 1;
            }
            // The upper bound catches surplus rows, which the loop above would not visit. A sheet
            // of 5 rows allows 4 data rows, and an empty sheet allows 0 and not -1.
            EXPECT_LE(t.rows.size(), std::max<qsizetype>(sheet.rows.size() - 1, 0));
        }
    }
}

// The record kinds, values read as the sale window shows numbers.
TEST_F(DriverTest, ReadsEachKindOfCellAsText)
{
    const Table hand =
        Select(CopyFixture(QStringLiteral("records-by-hand.xls"), dir.path()), QStringLiteral("商品名列表"));
    // Only two columns have headings, but cells further down reach the fifth, so the remaining
    // three are named by position.
    ASSERT_EQ(hand.names, (QStringList{"name", "price", "F3", "F4", "F5"}));
    ASSERT_EQ(hand.rows.size(), 5);
    // A shared string split across CONTINUE records, compressed then not, and the other way.
    EXPECT_EQ(hand.rows[0], (QStringList{"abc中文字", "13.86", "", "", ""}));
    EXPECT_EQ(hand.rows[1], (QStringList{"价格price", "0.1", "", "", ""}));
    EXPECT_EQ(hand.rows[2], (QStringList{"7", "-3", "2.5", "", ""}));      // MULRK
    EXPECT_EQ(hand.rows[3], (QStringList{"", "", "", "TRUE", "#DIV/0!"})); // blanks, a boolean, an error
    EXPECT_EQ(hand.rows[4], (QStringList{"公式值", "42.5", "", "", ""}));  // cached formula results

    const Table lo =
        Select(CopyFixture(QStringLiteral("several-sheets-libreoffice.xls"), dir.path()), QStringLiteral("商品名列表"));
    ASSERT_EQ(lo.rows.size(), 4);
    EXPECT_EQ(lo.rows[0], (QStringList{"1", "可乐", "3.5", "7", "TRUE", "0"}));
    // A number with seven digits before the point must keep its fraction and must not turn into
    // exponent form. The apostrophe has to arrive as plain text.
    EXPECT_EQ(lo.rows[3], (QStringList{"4", "O'Brien's tea", "1234567.25", "2469134.5", "FALSE", ""}));
}

TEST_F(DriverTest, WritesAWorkbookXlrdReadsWithTheSheetHeaderAndTextCells)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    const QString file = Path(QStringLiteral("out.xls"));
    // 255 characters is the longest text a cell accepts here; a later test shows that 256 are
    // refused.
    const QString longText = QString(255, QChar(u'长'));
    // The three fixed rows hold an empty text, a text of the greatest length, and punctuation
    // including a question mark, which must not be taken for a parameter marker when it arrives
    // inside a value.
    QVector<QStringList> rows{{"1", "可乐", "13.86"}, {"2", "", "0"}, {"3", longText, "a,;.?b"}};
    // Enough different texts to carry the shared-string table over several records.
    for (int i = 0; i < 1500; ++i)
        rows << QStringList{QString::number(i + 4), QStringLiteral("商品%1号 with Latin").arg(i),
                            QStringLiteral("x%1").arg(i)};
    {
        CDatabase database;
        database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
        database.ExecuteSQL(
            QStringLiteral("CREATE TABLE [商品名列表] ([序号] char(255), [名称] char(255), [单价] char(255))"));
        // The statement names the range A1:IV1 each time, yet the rows are placed one below the
        // other: the 1503 inserts fill sheet rows 2 to 1504 under the header.
        for (const QStringList& r : rows)
            database.ExecuteSQL(
                QStringLiteral("INSERT INTO [商品名列表$A1:IV1] ([序号], [名称], [单价]) VALUES (?, ?, ?)"),
                {r[0], r[1], r[2]});
        // The workbook reaches the disk in Close, so both readers below have to run after it.
        database.Close();
    }
    QString why;
    const auto read = ReadWithXlrd(file, &why);
    ASSERT_TRUE(read) << why.toStdString();
    ASSERT_EQ(read->size(), 1);
    const ReadSheet& sheet = read->first();
    EXPECT_EQ(sheet.name, QStringLiteral("商品名列表"));
    ASSERT_EQ(sheet.rows.size(), rows.size() + 1);
    EXPECT_EQ(sheet.rows[0], (QStringList{"序号", "名称", "单价"}));
    for (int r = 0; r < rows.size(); ++r)
        ASSERT_EQ(sheet.rows[r + 1], rows[r]) << "row " << r + 2;
    // In xlrd's type codes 1 is text and 0 is an empty cell. Index 1 is the first data row, so
    // 13.86 is expected as text and not as a number, which would be code 2.
    EXPECT_EQ(sheet.types[1], (QVector<int>{1, 1, 1})); // numbers arrive as text
    EXPECT_EQ(sheet.types[2][1], 0);                    // an empty text leaves the cell empty
    // And the driver reads its own file back the same way.
    const Table back = Select(file, QStringLiteral("商品名列表"));
    EXPECT_EQ(back.rows.size(), rows.size());
    // Here the header is already split off, so index 2 is the same row in both lists. It is the
    // row with the 255-character text.
    EXPECT_EQ(back.rows[2], rows[2]);
}

// Names with characters outside the basic plane (two UTF-16 units each), many enough that the
// shared strings cross records at every offset: each character stays whole for other readers.
TEST_F(DriverTest, CharactersOutsideTheBasicPlaneStayWholeAcrossRecords)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    const QString file = Path(QStringLiteral("emoji.xls"));
    const QString face = QString::fromUcs4(U"😀");
    QStringList names;
    for (int i = 0; i < 400; ++i)
        names << face.repeated(1 + i % 120) + QStringLiteral("可乐%1").arg(i);
    {
        CDatabase database;
        database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
        database.ExecuteSQL(QStringLiteral("CREATE TABLE [商品名列表] ([名称] char(255))"));
        for (const QString& name : std::as_const(names))
            database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表$A1:IV1] ([名称]) VALUES (?)"), {name});
        database.Close();
    }
    QString why;
    const auto read = ReadWithXlrd(file, &why);
    ASSERT_TRUE(read) << why.toStdString();
    ASSERT_EQ(read->first().rows.size(), names.size() + 1);
    for (int r = 0; r < names.size(); ++r)
        ASSERT_EQ(read->first().rows[r + 1].value(0), names[r]) << "row " << r + 2;
    const Table back = Select(file, QStringLiteral("商品名列表"));
    ASSERT_EQ(back.rows.size(), names.size());
    EXPECT_EQ(back.rows.last().value(0), names.last());
}

// The backup copy: a sheet added to a workbook from another program keeps every other sheet.
TEST_F(DriverTest, AddingASheetKeepsEveryOtherSheetAndItsCells)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    const QString file = CopyFixture(QStringLiteral("several-sheets-libreoffice.xls"), dir.path());
    QString why;
    // Taken before the driver touches the file, since the copy is changed in place.
    const auto before = ReadWithXlrd(file, &why);
    ASSERT_TRUE(before) << why.toStdString();
    {
        CDatabase database;
        database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
        database.ExecuteSQL(QStringLiteral("CREATE TABLE [CSpreadSheetBackup] ([a] char(255))"));
        database.ExecuteSQL(QStringLiteral("INSERT INTO [CSpreadSheetBackup$A1:IV1] ([a]) VALUES (?)"), {"copy"});
        database.Close();
    }
    const auto after = ReadWithXlrd(file, &why);
    ASSERT_TRUE(after) << why.toStdString();
    ASSERT_EQ(after->size(), before->size() + 1);
    // The same index is used on both sides, so this also requires the old sheets to keep their
    // order, with the new one after them.
    for (int s = 0; s < before->size(); ++s) {
        EXPECT_EQ((*after)[s].name, (*before)[s].name);
        EXPECT_EQ((*after)[s].rows, (*before)[s].rows) << (*before)[s].name.toStdString();
        // Texts alone would not show a number rewritten as text, because 7 and "7" read the same.
        // The type codes tell them apart.
        EXPECT_EQ((*after)[s].types, (*before)[s].types) << (*before)[s].name.toStdString();
    }
    EXPECT_EQ(after->last().name, QStringLiteral("CSpreadSheetBackup"));
    EXPECT_EQ(after->last().rows, (QVector<QStringList>{{"a"}, {"copy"}}));
}

// Writing into a workbook keeps the sheets no statement touched as they were, record for
// record (formulas, widths, drawings), and the file's other parts (document properties).
TEST_F(DriverTest, SheetsNoStatementTouchedKeepTheirRecords)
{
    const QString file = CopyFixture(QStringLiteral("several-sheets-libreoffice.xls"), dir.path());
    xls::Workbook before;
    QString error;
    ASSERT_TRUE(xls::Load(file, before, &error)) << error.toStdString();
    // With no other streams the comparisons at the end would prove nothing, and first() would have
    // no element to return.
    ASSERT_FALSE(before.otherStreams.isEmpty());
    {
        CDatabase database;
        database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
        database.ExecuteSQL(QStringLiteral("CREATE TABLE [CSpreadSheetBackup] ([a] char(255))"));
        // The sheet is named without a range here, while the test above adds $A1:IV1. Both forms
        // append a row.
        database.ExecuteSQL(QStringLiteral("INSERT INTO [CSpreadSheetBackup] ([a]) VALUES (?)"), {"可乐"});
        // DROP on a range empties the cells but leaves the sheet in the workbook, which is why the
        // count below grows by one and does not stay level.
        database.ExecuteSQL(QStringLiteral("DROP TABLE [大表$A1:IV65536]"));
        database.Close();
    }
    xls::Workbook after;
    ASSERT_TRUE(xls::Load(file, after, &error)) << error.toStdString();
    ASSERT_EQ(after.sheets.size(), before.sheets.size() + 1);
    // Counts the records of one type in a sheet's raw bytes. Each record is a four-byte header,
    // type then data size, low byte first, followed by the data. The bytes 06 00 16 00 mean type 6
    // with 22 bytes of data, so the next header is 26 bytes further on. The walk ends when fewer
    // than four bytes remain.
    auto records = [](const QByteArray& raw, quint16 type) {
        int n = 0;
        for (int at = 0; at + 4 <= raw.size();) {
            // The casts to quint8 matter where char is signed: a byte such as 0xFD would otherwise
            // extend to a negative int and spoil the bits of the high byte.
            const quint16 t = quint8(raw[at]) | quint8(raw[at + 1]) << 8;
            const int size = quint8(raw[at + 2]) | quint8(raw[at + 3]) << 8;
            n += t == type ? 1 : 0;
            at += 4 + size;
        }
        return n;
    };
    const xls::Sheet* products = after.Find(QStringLiteral("商品名列表"));
    ASSERT_TRUE(products);
    // Equal bytes are a stricter test than equal cells, since they also cover records the driver
    // does not interpret.
    EXPECT_EQ(products->raw, before.Find(QStringLiteral("商品名列表"))->raw);
    EXPECT_GT(records(products->raw, 0x0006), 0); // its formulas
    EXPECT_EQ(after.Find(QStringLiteral("说明"))->raw, before.Find(QStringLiteral("说明"))->raw);
    EXPECT_EQ(after.Find(QStringLiteral("大表"))->UsedRowCount(), 0); // emptied, and written anew
    QStringList names, namesBefore;
    for (const xls::OleEntry& e : after.otherStreams)
        names << e.name;
    for (const xls::OleEntry& e : before.otherStreams)
        namesBefore << e.name;
    // Names are compared as ordered lists, so a lost, added or reordered stream fails. The
    // contents are compared for the first stream only.
    EXPECT_EQ(names, namesBefore);
    EXPECT_EQ(after.otherStreams.first().data, before.otherStreams.first().data);
}

// Emptying a range and writing it again, as a commit of an existing sheet does.
TEST_F(DriverTest, DropEmptiesTheRangeAndCreateWritesTheHeaderAgain)
{
    const QString file = CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path());
    CDatabase database;
    database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
    database.ExecuteSQL(QStringLiteral("DROP TABLE [商品名列表$A1:IV65536]"));
    // The select runs on the connection that made the change, before anything is written, so it
    // must see the pending state and not the file.
    CRecordset empty(&database);
    empty.Open(CRecordset::forwardOnly, QStringLiteral("SELECT * FROM [商品名列表$A1:IV65536]"));
    // The column names come from the first row of the range. With that row emptied there are no
    // columns at all.
    EXPECT_EQ(empty.GetODBCFieldCount(), 0);
    // The range of an existing sheet that still holds cells cannot be created over.
    database.ExecuteSQL(QStringLiteral("CREATE TABLE [商品名列表$A1:IV65536] ([x] char(255), [y] char(255))"));
    // The header x, y written just above is enough to make the range occupied. The next statement
    // shows that leaving out the range does not get round this.
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("CREATE TABLE [商品名列表$A1:IV65536] ([x] char(255))")),
                 CDBException);
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("CREATE TABLE [商品名列表] ([x] char(255))")), CDBException);
    database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表$A1:IV1] ([x], [y]) VALUES (?, ?)"), {"1", "one"});
    // A row of empty texts keeps its place; the next row goes below it.
    database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表$A1:IV2] ([x], [y]) VALUES (?, ?)"), {"", ""});
    // The columns are listed in reverse, so values must be placed by name and not by position: y
    // gets "three", x gets "3", and the row reads back as 3, three.
    database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表$A1:IV3] ([y], [x]) VALUES (?, ?)"), {"three", "3"});
    database.Close();
    const Table t = Select(file, QStringLiteral("商品名列表"));
    EXPECT_EQ(t.names, (QStringList{"x", "y"}));
    EXPECT_EQ(t.rows, (QVector<QStringList>{{"1", "one"}, {"", ""}, {"3", "three"}}));
}

TEST_F(DriverTest, TheInstalledDriverListNamesAnExcelDriverUnlessItIsHidden)
{
    EXPECT_TRUE(CExcelSheet::GetExcelDriver().contains(QLatin1String("Excel")));
    EXPECT_EQ(CExcelSheet::GetExcelDriver(), db::SpreadsheetDriverName());
    db::SetSpreadsheetDriverInstalled(false);
    EXPECT_EQ(CExcelSheet::GetExcelDriver(), QString());
    CDatabase database;
    // Hiding the driver does more than empty the list: opening fails too, and the attempt must not
    // leave a new file behind.
    EXPECT_THROW(database.OpenEx(Connect(Path(QStringLiteral("x.xls"))), CDatabase::noOdbcDialog), CDBException);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x.xls"))));
}

// A BIFF8 stream of a global part with an SST and one sheet holding one LABELSST cell.
QByteArray Record(quint16 type, const QByteArray& data)
{
    QByteArray r;
    // Type and size are written low byte first. Record(0x000A, {}) gives the four bytes 0A 00 00
    // 00, a record with no data.
    r.append(char(type & 0xFF)).append(char(type >> 8)).append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
    return r + data;
}

// The low bytes of v, lowest first: Le(0x0600, 2) gives 00 06. More than four bytes may be asked
// for, and Le(0, 12) serves as zero filling. The check on i is needed because shifting a 32-bit
// value by 32 bits or more is undefined.
QByteArray Le(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char(i < 4 ? (v >> (8 * i)) & 0xFF : 0)); // past the value's four bytes: zeros
    return b;
}

// The table holds one string, so 0 is the only valid sstIndex. A non-zero boost makes the cell
// record claim more data than it has. With both at 0 the stream is well formed, so a failure in
// the other cases comes from the one value that was changed.
QByteArray HandStream(quint32 sstIndex, int sheetRecordLengthBoost)
{
    const QByteArray bof = Record(0x0809, Le(0x0600, 2) + Le(0x0005, 2) + Le(0, 12));
    const QByteArray sheetBof = Record(0x0809, Le(0x0600, 2) + Le(0x0010, 2) + Le(0, 12));
    // Total and distinct string counts of 1, then a length of 2 characters, a flag byte of 0 for
    // one byte per character, and the text itself.
    const QByteArray sst = Record(0x00FC, Le(1, 4) + Le(1, 4) + Le(2, 2) + Le(0, 1) + QByteArray("ok"));
    // Row 0, column 0, a format index and the string index: 2 + 2 + 2 + 4 = 10 bytes of data.
    QByteArray label = Record(0x00FD, Le(0, 2) + Le(0, 2) + Le(15, 2) + Le(sstIndex, 4));
    if (sheetRecordLengthBoost) {
        // Byte 2 is the low byte of the declared size. A boost of 200 declares 210 bytes where 10
        // follow, plus the 4 of the end record. The high byte stays 0, so the boost must not
        // exceed 245.
        label[2] = char(10 + sheetRecordLengthBoost);
    }
    // The sheet entry stores where the sheet's own part begins, which is the length of this global
    // part. The offset takes four bytes whatever its value, so a first pass with 0 measures the
    // length (20 + 13 + 17 + 4 = 54) and a second pass writes it.
    auto globals = [&](quint32 offset) {
        return bof + Record(0x0085, Le(offset, 4) + Le(0, 2) + Le(1, 1) + Le(0, 1) + QByteArray("S")) + sst +
               Record(0x000A, {});
    };
    const quint32 offset = static_cast<quint32>(globals(0).size());
    return globals(offset) + sheetBof + label + Record(0x000A, {});
}

// A stream of many sheets, each holding one number in the last cell of the sheet: its own
// records for each sheet, or one sheet's records that every entry of the sheet list points at.
QByteArray FarCellSheets(int sheets, bool shared)
{
    const QByteArray bof = Record(0x0809, Le(0x0600, 2) + Le(0x0005, 2) + Le(0, 12));
    const QByteArray sheet = Record(0x0809, Le(0x0600, 2) + Le(0x0010, 2) + Le(0, 12)) +
                             Record(0x0203, Le(65535, 2) + Le(255, 2) + Le(15, 2) + Le(0, 4) + Le(0x3FF00000, 4)) +
                             Record(0x000A, {});
    auto globals = [&](quint32 first) {
        QByteArray g = bof;
        for (int i = 0; i < sheets; ++i) {
            const QByteArray name = QByteArray::number(i);
            const quint32 at = shared ? first : first + static_cast<quint32>(i * sheet.size());
            g += Record(0x0085, Le(at, 4) + Le(0, 2) + Le(static_cast<quint32>(name.size()), 1) + Le(0, 1) + name);
        }
        return g + Record(0x000A, {});
    };
    const quint32 first = static_cast<quint32>(globals(0).size());
    return globals(first) + sheet.repeated(shared ? 1 : sheets);
}

// Broken files fail at opening with a message, never a crash or a hang.
TEST_F(DriverTest, DamagedFilesFailCleanly)
{
    const QByteArray good = ReadFile(Fixture(QStringLiteral("products-libreoffice.xls")));
    QString error;
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const QVector<Case> cases{
        {"not a workbook", QByteArray("序号,名称,单价\r\n1,可乐,3\r\n")},
        {"an empty file", QByteArray()},
        {"a truncated workbook", good.left(good.size() / 2)},
        {"a compound file cut after its header", good.left(512)},
        {"a shared-string index past the table", xls::WrapStream(HandStream(5, 0), &error)},
        {"a record length past its stream", xls::WrapStream(HandStream(0, 200), &error)},
        // A few kilobytes that would take hundreds of megabytes as cells.
        {"sheets sharing one sheet's records", xls::WrapStream(FarCellSheets(200, true), &error)},
        {"sixty sheets reaching their last cell", xls::WrapStream(FarCellSheets(60, false), &error)},
    };
    // A few such sheets are a workbook like any other.
    {
        xls::Workbook book;
        ASSERT_TRUE(xls::ParseStream(FarCellSheets(8, false), book, &error)) << error.toStdString();
        ASSERT_EQ(book.sheets.size(), 8);
        EXPECT_EQ(xls::CellText(*book.sheets[7].At(65535, 255)), QStringLiteral("1"));
    }
    // The hand-made stream itself reads.
    ASSERT_TRUE(xls::ParseFile(xls::WrapStream(HandStream(0, 0), &error), *std::make_unique<xls::Workbook>(), &error))
        << error.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Path(QStringLiteral("bad.xls"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        CDatabase database;
        try {
            database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
            ADD_FAILURE() << "opened";
        } catch (const CDBException& e) {
            EXPECT_FALSE(e.m_strError.isEmpty());
        }
        EXPECT_EQ(ReadFile(file), c.bytes); // left as it was
    }
    // Inputs the fuzzer found troublesome: each reads or fails, and nothing else.
    const QDir fuzz(Fixture(QStringLiteral("fuzz")));
    for (const QFileInfo& f : fuzz.entryInfoList(QDir::Files)) {
        SCOPED_TRACE(f.fileName().toStdString());
        xls::Workbook book;
        QString why;
        const QByteArray bytes = ReadFile(f.absoluteFilePath());
        if (!xls::ParseFile(bytes, book, &why) && !xls::ParseStream(bytes, book, &why)) {
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST_F(DriverTest, StatementsOnMissingSheetsAndOverlongCellsAreRejected)
{
    const QString file = CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path());
    const QByteArray original = ReadFile(file);
    CDatabase database;
    database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
    CRecordset set(&database);
    EXPECT_THROW(set.Open(CRecordset::forwardOnly, QStringLiteral("SELECT * FROM [没有这页$A1:IV65536]")),
                 CDBException);
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("INSERT INTO [没有这页] ([a]) VALUES (?)"), {"x"}), CDBException);
    // One character over the limit of 255. The first value is valid, so a row must be refused as a
    // whole when any of its cells is.
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表] ([序号], [名称]) VALUES (?, ?)"),
                                     {"1", QString(256, QLatin1Char('x'))}),
                 CDBException);
    // The sheet exists, but no heading in its first row has this name.
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("INSERT INTO [商品名列表] ([编号]) VALUES (?)"), {"1"}),
                 CDBException);
    EXPECT_THROW(database.ExecuteSQL(QStringLiteral("UPDATE [商品名列表] SET a = 1")), CDBException);
    // None of the statements succeeded, so closing has nothing to write and the file must match
    // byte for byte.
    database.Close();
    EXPECT_EQ(ReadFile(file), original);
}

// Places that cannot be written: the statement that would change the workbook fails, and the
// file stays as it was with no temporary file left beside it.
TEST_F(DriverTest, AWorkbookThatCannotBeWrittenFailsAtTheFirstChange)
{
    struct Case
    {
        const char* what;
        // Runs inside the loop and not when the list is built. The first two cases use the same
        // path, so preparing them together would mix their states.
        std::function<QString()> prepare;
    };
    const QVector<Case> cases{
        {"read-only workbook",
         [&] {
             const QString f = CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path());
             // The next case can still reuse this name, because CopyFixture removes the old copy
             // and sets the permissions anew.
             QFile::setPermissions(f, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther);
             return f;
         }},
        {"open in LibreOffice",
         [&] {
             const QString f = CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path());
             // LibreOffice marks an open document with a file of this name beside it. The lock
             // here is empty, so its presence alone must be enough.
             QFile lock(Path(QStringLiteral(".~lock.products-xlwt.xls#")));
             lock.open(QIODevice::WriteOnly);
             return f;
         }},
        {"folder that cannot be written",
         [&] {
             QDir(dir.path()).mkpath(QStringLiteral("locked"));
             const QString f = CopyFixture(QStringLiteral("products-xlwt.xls"), Path(QStringLiteral("locked")));
             // The folder can be listed and entered, but no file can be created in it. The
             // workbook itself remains writable, so this case tests the folder and not the file.
             QFile::setPermissions(Path(QStringLiteral("locked")),
                                   QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser);
             return f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = c.prepare();
        const QByteArray original = ReadFile(file);
        // Hidden files are listed too, so the lock file counts as already there and a leftover
        // temporary file with a leading dot would show.
        const QStringList before = QFileInfo(file).absoluteDir().entryList(QDir::Files | QDir::Hidden);
        CDatabase database;
        // Opening must succeed in all three cases, since reading is still possible. The refusal
        // comes with the first statement that changes something.
        database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
        EXPECT_THROW(database.ExecuteSQL(QStringLiteral("CREATE TABLE [新表] ([a] char(255))")), CDBException);
        EXPECT_NO_THROW(database.Close());
        EXPECT_EQ(ReadFile(file), original);
        EXPECT_EQ(QFileInfo(file).absoluteDir().entryList(QDir::Files | QDir::Hidden), before);
        // Gives the folder back its write permission, without which the temporary directory could
        // not be cleared away. This has to follow the comparisons above.
        QFile::setPermissions(QFileInfo(file).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(Path(QStringLiteral(".~lock.products-xlwt.xls#")));
    }
}

// A write that fails when the workbook is put on disk is the close's failure, not a silent one.
TEST_F(DriverTest, AFailedWriteThrowsFromCloseAndLeavesNoHalfFile)
{
    const QString folder = Path(QStringLiteral("gone"));
    QDir().mkpath(folder);
    const QString file = QDir(folder).filePath(QStringLiteral("new.xls"));
    CDatabase database;
    // A workbook that does not exist yet can be opened, and nothing needs to be on disk until the
    // close.
    database.OpenEx(Connect(file), CDatabase::noOdbcDialog);
    database.ExecuteSQL(QStringLiteral("CREATE TABLE [t] ([a] TEXT)"));
    QDir(folder).removeRecursively(); // the folder goes away before the workbook is written
    EXPECT_THROW(database.Close(), CDBException);
    // The connection is closed even though the write failed.
    EXPECT_FALSE(database.IsOpen());
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
