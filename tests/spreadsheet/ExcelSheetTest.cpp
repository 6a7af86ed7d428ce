// CExcelSheet on workbooks and text files: the product import's reads, the row encoding and
// its split rule, the backup copy, and failures through the last error text.
#include "XlsReader.h"

#include "../support/TestSupport.h"
#include "platform/db/Database.h"
#include "platform/db/SpreadsheetDriver.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/text/Text.h"
#include "spreadsheet/ExcelSheet.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::ReadFile;
using namespace xls_test;

namespace {

struct ExcelSheetTest : ::testing::Test
{
    QTemporaryDir dir;
    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // A workbook with one sheet written through the driver.
    QString MakeWorkbook(const QString& name, const QString& sheet, const QStringList& header,
                         const QVector<QStringList>& rows)
    {
        const QString file = Path(name);
        CDatabase database;
        database.OpenEx(CExcelSheet::ConnectionString(db::SpreadsheetDriverName(), file), CDatabase::noOdbcDialog);
        QStringList defs, cols, marks;
        for (const QString& h : header) {
            defs << QStringLiteral("[%1] char(255)").arg(h);
            cols << QStringLiteral("[%1]").arg(h);
            marks << QStringLiteral("?");
        }
        database.ExecuteSQL(QStringLiteral("CREATE TABLE [%1] (%2)").arg(sheet, defs.join(QStringLiteral(", "))));
        for (const QStringList& r : rows) {
            QVariantList values;
            for (const QString& v : r)
                values << v;
            database.ExecuteSQL(QStringLiteral("INSERT INTO [%1] (%2) VALUES (%3)")
                                    .arg(sheet, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                values);
        }
        database.Close();
        return file;
    }
};

// The product import: header 序号, 名称, 单价 and three products.
TEST_F(ExcelSheetTest, ReadsTheProductSheetByCell)
{
    const QString file =
        MakeWorkbook(QStringLiteral("products.xls"), QStringLiteral("商品名列表"), {"序号", "名称", "单价"},
                     {{"1", "可乐", "3.5"}, {"2", "A01-雪碧", "13.86"}, {"3", "矿泉水", "2"}});
    CExcelSheet sheet(file, QStringLiteral("商品名列表"), true);
    EXPECT_TRUE(sheet.IsSpreadsheet());
    EXPECT_EQ(sheet.GetTotalRows(), 4);
    EXPECT_EQ(sheet.GetTotalColumns(), 3);
    QString cell;
    EXPECT_TRUE(sheet.ReadCell(cell, 2, 2));
    EXPECT_EQ(cell, QStringLiteral("可乐"));
    EXPECT_TRUE(sheet.ReadCell(cell, 3, 2));
    EXPECT_EQ(cell, QStringLiteral("3.5"));
    EXPECT_TRUE(sheet.ReadCell(cell, 2, 1));
    EXPECT_EQ(cell, QStringLiteral("名称"));
    // Row 0 reads the current row and moves on; a named row becomes current.
    QStringList row;
    EXPECT_TRUE(sheet.ReadRow(row));
    EXPECT_EQ(row, (QStringList{"序号", "名称", "单价"}));
    EXPECT_TRUE(sheet.ReadRow(row, 3));
    EXPECT_EQ(row, (QStringList{"2", "A01-雪碧", "13.86"}));
    EXPECT_TRUE(sheet.ReadRow(row));
    EXPECT_EQ(row, (QStringList{"3", "矿泉水", "2"}));
    EXPECT_FALSE(sheet.ReadRow(row)); // past the end, without a message
    EXPECT_EQ(sheet.GetLastError(), QString());
}

// A sheet someone once typed into at its last cell (IV65536) is that wide and long: every cell
// still reads, the empty ones as empty, and the backup copy keeps the far cell.
TEST_F(ExcelSheetTest, ASheetWithItsLastCellUsedReadsWhole)
{
    const QString file = Path(QStringLiteral("far.xls"));
    {
        xls::Workbook book;
        xls::Sheet products;
        products.name = QStringLiteral("商品名列表");
        const auto text = [](const QString& t) { return xls::Cell{xls::CellKind::Text, 15, 0, t}; };
        const QStringList cells{"序号", "名称", "单价", "1", "可乐", "3.5"};
        for (int i = 0; i < cells.size(); ++i)
            products.Set(i / 3, i % 3, text(cells[i]));
        products.Set(xls::kMaxRows - 1, xls::kMaxColumns - 1, text(QStringLiteral("远")));
        book.sheets << products;
        QString error;
        ASSERT_TRUE(xls::Save(file, book, &error)) << error.toStdString();
    }
    CExcelSheet sheet(file, QStringLiteral("商品名列表"), true);
    EXPECT_EQ(sheet.GetTotalRows(), xls::kMaxRows);
    EXPECT_EQ(sheet.GetTotalColumns(), xls::kMaxColumns);
    QString cell;
    EXPECT_TRUE(sheet.ReadCell(cell, 2, 2));
    EXPECT_EQ(cell, QStringLiteral("可乐"));
    EXPECT_TRUE(sheet.ReadCell(cell, 200, 2));
    EXPECT_EQ(cell, QString());
    EXPECT_TRUE(sheet.ReadCell(cell, 256, xls::kMaxRows));
    EXPECT_EQ(cell, QStringLiteral("远"));
    QStringList row;
    EXPECT_TRUE(sheet.ReadRow(row, 2));
    EXPECT_EQ(row.size(), xls::kMaxColumns);
    EXPECT_EQ(row.mid(0, 4), (QStringList{"1", "可乐", "3.5", ""}));
    xls::Workbook written;
    QString error;
    ASSERT_TRUE(xls::Load(file, written, &error)) << error.toStdString();
    const xls::Sheet* backup = written.Find(QStringLiteral("CSpreadSheetBackup"));
    ASSERT_NE(backup, nullptr);
    ASSERT_NE(backup->At(xls::kMaxRows - 1, xls::kMaxColumns - 1), nullptr);
    EXPECT_EQ(backup->At(xls::kMaxRows - 1, xls::kMaxColumns - 1)->text, QStringLiteral("远"));
    EXPECT_EQ(xls::CellText(*backup->At(1, 1)), QStringLiteral("可乐"));
}

// Workbooks other programs wrote, with the sheet first or not.
TEST_F(ExcelSheetTest, ReadsProductListsOtherProgramsSaved)
{
    struct Case
    {
        const char* file;
        int rows;
        const char* name;
        const char* price;
    };
    for (const Case& c :
         {Case{"products-xlwt.xls", 13, "可乐", "13.86"}, Case{"products-libreoffice.xls", 41, "可乐", "24.15"},
          Case{"several-sheets-libreoffice.xls", 5, "可乐", "3.5"}}) {
        SCOPED_TRACE(c.file);
        CExcelSheet sheet(CopyFixture(QString::fromLatin1(c.file), dir.path()), QStringLiteral("商品名列表"), false);
        EXPECT_EQ(sheet.GetTotalRows(), c.rows);
        QString cell;
        EXPECT_TRUE(sheet.ReadCell(cell, 2, 2));
        EXPECT_EQ(cell, QString::fromUtf8(c.name));
        EXPECT_TRUE(sheet.ReadCell(cell, 3, 2));
        EXPECT_EQ(cell, QString::fromUtf8(c.price));
    }
}

// Error values, stored as values (xlwt) and as cached formula results (LibreOffice), read as
// their error text.
TEST_F(ExcelSheetTest, ErrorCellsReadAsTheirErrorText)
{
    const char* errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    struct Case
    {
        const char* file;
        short formulaColumn; // 0 where the file holds no formula results
    };
    for (const Case& c : {Case{"errors-xlwt.xls", 0}, Case{"errors-libreoffice.xls", 2}}) {
        SCOPED_TRACE(c.file);
        CExcelSheet sheet(CopyFixture(QString::fromLatin1(c.file), dir.path()), QStringLiteral("错误"), false);
        ASSERT_EQ(sheet.GetTotalRows(), 8); // the heading row and one row per error
        for (int r = 2; r <= 8; ++r) {
            SCOPED_TRACE(r);
            QString cell;
            EXPECT_TRUE(sheet.ReadCell(cell, 1, r));
            EXPECT_EQ(cell, QString::fromLatin1(errors[r - 2]));
            if (c.formulaColumn) {
                EXPECT_TRUE(sheet.ReadCell(cell, c.formulaColumn, r));
                EXPECT_EQ(cell, QString::fromLatin1(errors[r - 2]));
            }
        }
    }
}

// Opening writes the backup sheet, keeping the rest of the workbook; a workbook that already
// has one keeps it, and the reads are the same either way.
TEST_F(ExcelSheetTest, OpeningWritesTheBackupSheetOnce)
{
    if (!XlrdAvailable())
        GTEST_SKIP() << "/usr/bin/python3 with xlrd is not installed";
    const QString file = CopyFixture(QStringLiteral("several-sheets-xlwt.xls"), dir.path());
    QString why;
    const auto before = ReadWithXlrd(file, &why);
    ASSERT_TRUE(before) << why.toStdString();
    {
        CExcelSheet sheet(file, QStringLiteral("商品名列表"), true);
        EXPECT_TRUE(sheet.HasBackup());
    }
    const auto after = ReadWithXlrd(file, &why);
    ASSERT_TRUE(after) << why.toStdString();
    ASSERT_EQ(after->size(), before->size() + 1);
    EXPECT_EQ(after->last().name, QStringLiteral("CSpreadSheetBackup"));
    // The copy holds the sheet's texts; the sheet itself is untouched.
    EXPECT_EQ(after->last().rows, (*after)[1].rows);
    EXPECT_EQ((*after)[1].rows, (*before)[1].rows);
    EXPECT_EQ((*after)[1].types, (*before)[1].types);

    const QByteArray once = ReadFile(file);
    CExcelSheet again(file, QStringLiteral("商品名列表"), true);
    EXPECT_FALSE(again.HasBackup());
    EXPECT_EQ(again.GetTotalRows(), 5);
    QString cell;
    EXPECT_TRUE(again.ReadCell(cell, 2, 3));
    EXPECT_EQ(cell, QStringLiteral("雪碧"));
    EXPECT_EQ(ReadFile(file), once);
}

// The row encoding: quotes around cells, ",;.?" between them, and the split rule.
TEST_F(ExcelSheetTest, RowsSplitByTheQuoteSeparatorQuoteRule)
{
    const QString file = MakeWorkbook(QStringLiteral("split.xls"), QStringLiteral("s"), {"a", "b"},
                                      {{"x\",;.?\"y", "z"}, {"\"quoted\"", "\"both\""}});
    CExcelSheet sheet(file, QStringLiteral("s"), false);
    QStringList row;
    ASSERT_TRUE(sheet.ReadRow(row, 2));
    // A cell holding quote, separator, quote splits into two.
    EXPECT_EQ(row, (QStringList{"x", "y", "z"}));
    ASSERT_TRUE(sheet.ReadRow(row, 3));
    EXPECT_EQ(row, (QStringList{"\"quoted\"", "\"both\""}));

    // One column: rows are single cells without a separator.
    const QString one =
        MakeWorkbook(QStringLiteral("one.xls"), QStringLiteral("s"), {"名称"}, {{"可乐"}, {""}, {"雪碧"}});
    CExcelSheet single(one, QStringLiteral("s"), false);
    EXPECT_EQ(single.GetTotalColumns(), 1);
    EXPECT_EQ(single.GetTotalRows(), 4);
    QString cell;
    EXPECT_TRUE(single.ReadCell(cell, 1, 2));
    EXPECT_EQ(cell, QStringLiteral("可乐"));
    EXPECT_TRUE(single.ReadCell(cell, 1, 3));
    EXPECT_EQ(cell, QString());
    EXPECT_TRUE(single.ReadRow(row, 4));
    EXPECT_EQ(row, QStringList{"雪碧"});
}

TEST_F(ExcelSheetTest, BadReadsSayWhy)
{
    const QString file =
        MakeWorkbook(QStringLiteral("PRODUCTS.XLS"), QStringLiteral("商品名列表"), {"序号", "名称"}, {{"1", "可乐"}});
    CExcelSheet sheet(file, QStringLiteral("商品名列表"), false);
    EXPECT_TRUE(sheet.IsSpreadsheet()); // a capital extension is a workbook too
    EXPECT_EQ(sheet.GetTotalRows(), 2);
    QString cell = QStringLiteral("old");
    EXPECT_FALSE(sheet.ReadCell(cell, 0, 2));
    EXPECT_EQ(sheet.GetLastError(), QStringLiteral("Column cannot be zero\n"));
    QStringList row;
    EXPECT_FALSE(sheet.ReadRow(row, 3));
    EXPECT_EQ(sheet.GetLastError(),
              QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n"));
    EXPECT_FALSE(sheet.ReadCell(cell, 1, 3));
    EXPECT_EQ(sheet.GetLastError(), QStringLiteral("Error reading row\n"));
    // A column the row does not have: empty and false, nothing said.
    EXPECT_FALSE(sheet.ReadCell(cell, 5, 2));
    EXPECT_EQ(cell, QString());
    // The current row stays where the cell reads found it.
    EXPECT_TRUE(sheet.ReadRow(row));
    EXPECT_EQ(row, (QStringList{"序号", "名称"}));

    // A sheet that is not there: nothing held, every cell read fails.
    CExcelSheet missing(file, QStringLiteral("没有这页"), true);
    EXPECT_EQ(missing.GetTotalRows(), 0);
    EXPECT_FALSE(missing.ReadCell(cell, 1, 1));
    EXPECT_EQ(missing.GetLastError(), QStringLiteral("Error reading row\n"));
}

// Files that are not workbooks, and no driver: the driver's error reaches the caller.
TEST_F(ExcelSheetTest, AFileThatCannotBeOpenedThrowsTheDriversError)
{
    const QString text = Path(QStringLiteral("notes.xls"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("序号\t名称\r\n");
    f.close();
    EXPECT_THROW(CExcelSheet(text, QStringLiteral("商品名列表"), true), CDBException);
    EXPECT_EQ(ReadFile(text), QByteArray("序号\t名称\r\n"));

    db::SetSpreadsheetDriverInstalled(false);
    EXPECT_THROW(
        CExcelSheet(CopyFixture(QStringLiteral("products-xlwt.xls"), dir.path()), QStringLiteral("商品名列表"), true),
        CDBException);
    db::SetSpreadsheetDriverInstalled(true);
}

// A commit that fails half-way (a cell too long for a char(255) column) leaves the workbook
// exactly as it was, and the backup flag says the copy is missing.
TEST_F(ExcelSheetTest, AFailedCommitLeavesTheWorkbookAsItWas)
{
    xls::Workbook book;
    xls::Sheet sheet;
    sheet.name = QStringLiteral("商品名列表");
    const QStringList header{"序号", "名称"};
    for (int c = 0; c < 2; ++c)
        sheet.Set(0, c, xls::Cell{xls::CellKind::Text, 15, 0, header[c]});
    sheet.Set(1, 0, xls::Cell{xls::CellKind::Number, 15, 1, {}});
    sheet.Set(1, 1, xls::Cell{xls::CellKind::Text, 15, 0, QStringLiteral("可乐")});
    sheet.Set(2, 0, xls::Cell{xls::CellKind::Number, 15, 2, {}});
    sheet.Set(2, 1, xls::Cell{xls::CellKind::Text, 15, 0, QString(300, QChar(u'长'))});
    book.sheets << sheet;
    const QString file = Path(QStringLiteral("long.xls"));
    QString error;
    ASSERT_TRUE(xls::Save(file, book, &error)) << error.toStdString();
    const QByteArray original = ReadFile(file);

    CExcelSheet products(file, QStringLiteral("商品名列表"), true);
    EXPECT_FALSE(products.HasBackup());
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_FALSE(products.Commit());
    EXPECT_FALSE(products.GetLastError().isEmpty());
    EXPECT_EQ(ReadFile(file), original);
    QString cell;
    EXPECT_TRUE(products.ReadCell(cell, 2, 3));
    EXPECT_EQ(cell.size(), 300);
}

TEST_F(ExcelSheetTest, CommitRewritesAnExistingSheet)
{
    const QString file = CopyFixture(QStringLiteral("products-libreoffice.xls"), dir.path());
    CExcelSheet sheet(file, QStringLiteral("商品名列表"), false);
    ASSERT_TRUE(sheet.Commit()) << sheet.GetLastError().toStdString();
    CExcelSheet back(file, QStringLiteral("商品名列表"), false);
    EXPECT_EQ(back.GetTotalRows(), 41);
    for (int r : {2, 41}) {
        QStringList a, b;
        sheet.ReadRow(a, r);
        back.ReadRow(b, r);
        EXPECT_EQ(a, b);
    }
}

// Text mode: the caller's separator, lines as rows, a .bak copy.
TEST_F(ExcelSheetTest, TextFilesReadByLinesWithABackupBeside)
{
    const QString file = Path(QStringLiteral("products.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text::ToGbk(QStringLiteral("序号\t名称\t单价\r\n1\t可乐\t3.5\r\n2\t雪碧\n3\t矿泉水\t2\t备注")));
    f.close();
    CExcelSheet sheet(file, QStringLiteral("\t"), true);
    EXPECT_FALSE(sheet.IsSpreadsheet());
    EXPECT_EQ(sheet.GetTotalRows(), 4);
    EXPECT_EQ(sheet.GetTotalColumns(), 4);
    QString cell;
    EXPECT_TRUE(sheet.ReadCell(cell, 2, 2));
    EXPECT_EQ(cell, QStringLiteral("可乐"));
    EXPECT_FALSE(sheet.ReadCell(cell, 3, 3));
    EXPECT_TRUE(sheet.HasBackup());
    EXPECT_EQ(ReadFile(file + QStringLiteral(".bak")),
              text::ToGbk(QStringLiteral("序号\t名称\t单价\r\n1\t可乐\t3.5\r\n2\t雪碧\r\n3\t矿泉水\t2\t备注\r\n")));

    CExcelSheet missing(Path(QStringLiteral("none.txt")), QStringLiteral("\t"), true);
    EXPECT_EQ(missing.GetTotalRows(), 0);
    EXPECT_EQ(missing.GetLastError(), QStringLiteral("Error in opening file\n"));
}

} // namespace
