#include "admin/ProductPage.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/window/FileDialog.h"
#include "platform/window/OpenFileDialog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// A sheet as the reader holds it: rows of cells, the titles first.
struct Cells
{
    QList<QStringList> rows;
    QString operator()(int column, int row) const { return rows.value(row - 1).value(column - 1); }
};

QString Fixture(const char* name)
{
    for (const char* folder : {TW_ADMIN_FIXTURES, TW_SPREADSHEET_FIXTURES}) {
        const QString path = QDir(QString::fromUtf8(folder)).filePath(QString::fromUtf8(name));
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// Reads a workbook with an independent reader (xlrd): the sheet names on the first line, then
// per row of "商品名列表" its name and price cells, numbers as the program writes them (at most 12
// significant digits, plain decimal; the fixtures' numbers need no more).
QStringList ReadWithXlrd(const QString& path)
{
    static const char* script = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
print('|'.join(book.sheet_names()))
sheet = book.sheet_by_name(u'\u5546\u54c1\u540d\u5217\u8868')
for r in range(sheet.nrows):
    cells = []
    for c in (1, 2):
        v = sheet.cell_value(r, c) if c < sheet.ncols else ''
        cells.append('%.12g' % v if isinstance(v, float) else v)
    print('|'.join(cells))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {QStringLiteral("xlrd failed: ") + QString::fromUtf8(python.readAllStandardError())};
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct ProductImport : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    QStringList oldList{"1|老品-可乐|2"};

    ProductImport()
    {
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("insert into PRODUCT_NAME (items, price) values ('老品-可乐', '2')"));
    }

    QStringList Products() const
    {
        return TestFolder::Query(folder.SettingsFile(),
                                 QStringLiteral("select items, price from PRODUCT_NAME order by productId"));
    }
    static QStringList Rows(const CSortListCtrl* list)
    {
        QStringList rows;
        for (int r = 0; r < list->GetItemCount(); ++r)
            rows << QStringList{list->GetItemText(r, 0), list->GetItemText(r, 1), list->GetItemText(r, 2)}.join(
                QLatin1Char('|'));
        return rows;
    }
    // A copy in the start folder: the import writes its backup sheet into the workbook.
    QString Copy(const char* fixture) const
    {
        const QString from = Fixture(fixture);
        const QString to = QDir(folder.StartFolder()).filePath(QString::fromUtf8(fixture));
        QFile::remove(to);
        if (from.isEmpty() || !QFile::copy(from, to))
            ADD_FAILURE() << "no fixture " << fixture;
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
        return to;
    }
    // Runs the page's import; the file dialog is answered with the path, or cancelled for an
    // empty one. Returns the dialog's title.
    QString Import(CProductPage& page, const QString& path)
    {
        QString title;
        SetOpenFileDialogResponder([&](const OpenFileDialogCall& call) {
            title = call.title;
            EXPECT_EQ(call.owner, &page);
            EXPECT_TRUE(call.filter.contains(QStringLiteral("*.xls")));
            return path;
        });
        page.Dispatch(CProductPage::IDC_IMPORT);
        SetOpenFileDialogResponder({});
        return title;
    }
};

} // namespace

TEST(ImportedRows, PricesAndBlankRows)
{
    const QString longName(300, QLatin1Char('x'));
    Cells sheet{{{"序号", "名称", "单价"},
                 {"1", "A01-可乐", "12.50"},
                 {"2", "雪碧", "abc"},
                 {"3", "芬达", "-3"},
                 {"4", "红茶", "1e3"},
                 {"5", "O'Neil [特价] \"大\"", "1234567"},
                 {"", "", ""}, // a blank row of the sheet
                 {"7", longName, " 7.25元"},
                 {"8", "绿茶"}}}; // no price cell
    const QVector<ImportedProduct> products = ProductsFromCells(sheet.rows.size(), std::cref(sheet));
    QStringList got;
    for (const ImportedProduct& p : products)
        got << p.items + QLatin1Char('|') + p.price;
    EXPECT_EQ(got, (QStringList{"A01-可乐|12.5", "雪碧|0", "芬达|-3", "红茶|1000", "O'Neil [特价] \"大\"|1234567",
                                longName.left(255) + QStringLiteral("|7.25"), "绿茶|0"}));
    // The long name is cut to a sheet cell and marked with its row.
    ASSERT_EQ(products.size(), 7);
    EXPECT_TRUE(products[5].cut);
    EXPECT_EQ(products[5].row, 8);
    EXPECT_FALSE(products[4].cut);
    EXPECT_EQ(CutNamesNote(products), QStringLiteral("表中第8行的商品名超过255个字，只导入了前255个字。"));
    // Only the titles, or nothing at all: no products.
    EXPECT_TRUE(ProductsFromCells(1, std::cref(sheet)).isEmpty());
    EXPECT_TRUE(ProductsFromCells(0, std::cref(sheet)).isEmpty());
}

// A price cell is a number a sale takes, or text standing for 0; nothing else is a price.
TEST(ImportedRows, PricesBeyondWhatASaleTakesAreRefused)
{
    const struct
    {
        const char* cell;
        const char* price; // the stored form of an accepted one
        bool refused;
    } cases[] = {
        {"10000000000", "10000000000", false},
        {"-10000000000", "-10000000000", false},
        {"0.30000000000000004", "0.3", false},
        {"-0", "0", false},
        {"12.345", "12.345", false},
        {"abc", "0", false},
        {"10000000000.01", nullptr, true},
        {"1e300", nullptr, true},
        {"1e400", nullptr, true},
        {"-1e400", nullptr, true},
        {"超出范围", nullptr, true},
        {" 超出范围 ", nullptr, true},
        {"#DIV/0!", nullptr, true}, // formulas whose result is an error
        {"#N/A", nullptr, true},
        {"#NUM!", nullptr, true},
        {"#价格", "0", false},
        {"1,234.50", "1234.5", false}, // a text cell as a number field takes it
        {"１２.５", "12.5", false},
        {"－３", "-3", false},
        {" 7.25元", "7.25", false},
        {"1,2345", "1", false}, // no grouping: its leading number
        {"99,999,999,999", nullptr, true},
    };
    Cells sheet{{{"序号", "名称", "单价"}}};
    for (const auto& c : cases)
        sheet.rows.append({"", "商品", QString::fromUtf8(c.cell)});
    const QVector<ImportedProduct> products = ProductsFromCells(sheet.rows.size(), std::cref(sheet));
    ASSERT_EQ(products.size(), std::size(cases));
    for (qsizetype i = 0; i < products.size(); ++i) {
        SCOPED_TRACE(cases[i].cell);
        EXPECT_EQ(products[i].priceRefused, cases[i].refused);
        if (!cases[i].refused) {
            EXPECT_EQ(products[i].price, QString::fromUtf8(cases[i].price));
        }
    }
    EXPECT_EQ(RefusedPricesNote(products),
              QStringLiteral("表中第8、9、10、11、12行等10个单价不是有效的数字，或超过100亿（10000000000），不能导入。"
                             "请在表格中改正后再导入。"));
    EXPECT_TRUE(RefusedPricesNote(products.mid(0, 6)).isEmpty());
}

TEST_F(ProductImport, ReplacesTheWholeListInOneGo)
{
    CDatabase database;
    ASSERT_TRUE(data::OpenSettings(database));
    ReplaceProducts(database, {{QStringLiteral("可乐"), QStringLiteral("2.5")}, {QStringLiteral("雪碧"), "0"}});
    EXPECT_EQ(Products(), (QStringList{"可乐|2.5", "雪碧|0"}));

    // A refused row leaves the list as it was before the import, nothing deleted.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("create trigger refuse before insert on PRODUCT_NAME when "
                                    "new.items = 'bad' begin select raise(abort, 'refused'); end"));
    EXPECT_THROW(ReplaceProducts(database, {{QStringLiteral("新品"), "1"}, {QStringLiteral("bad"), "1"}}),
                 CDBException);
    EXPECT_EQ(Products(), (QStringList{"可乐|2.5", "雪碧|0"}));
    // The connection is usable afterwards.
    ReplaceProducts(database, {});
    EXPECT_TRUE(Products().isEmpty());
}

// Workbooks written by other programs import as the independent reader sees them, and each
// gets the backup sheet.
TEST_F(ProductImport, WorkbooksOfOtherPrograms)
{
    for (const char* name : {"products-xlwt.xls", "products-libreoffice.xls", "several-sheets-xlwt.xls",
                             "several-sheets-libreoffice.xls"}) {
        SCOPED_TRACE(name);
        QStringList expected = ReadWithXlrd(Fixture(name));
        ASSERT_GE(expected.size(), 3) << expected.join(QLatin1Char('\n')).toStdString();
        expected = expected.mid(2); // the sheet names and the titles
        const QString path = Copy(name);
        CProductPage page;
        page.Create();
        boxes.Clear();
        EXPECT_EQ(Import(page, path), QStringLiteral("导入文件"));
        EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
        EXPECT_EQ(Products(), expected);
        // The page shows what was stored, in the sheet's order, numbered from 1.
        QStringList shown;
        for (qsizetype i = 0; i < expected.size(); ++i)
            shown << QString::number(i + 1) + QLatin1Char('|') + expected[i];
        EXPECT_EQ(Rows(page.List()), shown);
        EXPECT_TRUE(ReadWithXlrd(path).value(0).split(QLatin1Char('|')).contains(QStringLiteral("CSpreadSheetBackup")));
    }
}

TEST_F(ProductImport, BadInputAsThePriceRuleSays)
{
    CProductPage page;
    page.Create();
    Import(page, Copy("products-bad-input.xls"));
    // The 300-character name is cut to the 255 a sheet cell holds, as the export would, and
    // the import says so.
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("表中第7行的商品名超过255个字，只导入了前255个字。")});
    // Prices by their leading number; letters give 0; the blank row and the row without a name
    // are left out.
    EXPECT_EQ(Products(), (QStringList{"可乐|12.5", "雪碧|0", "退货|-3", "整箱|1000", "O'Neil \"特价\" [大瓶]|7.25",
                                       QString(255, QLatin1Char('x')) + QStringLiteral("|1"), "A01-矿泉水|0"}));
    EXPECT_EQ(page.List()->GetItemCount(), 7);
}

// Number cells as other programs write them: what a till takes is stored in its one number
// form; a file holding a number no till takes (NaN, an infinity, beyond ten billion) is refused
// whole with the rows named, and the old list stays.
TEST_F(ProductImport, NumberCellsArePricesOnlyWithinWhatASaleTakes)
{
    CProductPage page;
    page.Create();
    Import(page, Copy("products-odd-prices.xls"));
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(Products(), (QStringList{"商品1|0", "商品2|0.3", "商品3|12.345", "商品4|10000000000", "商品5|7",
                                       "商品6|3", "商品7|-10000000000"}));

    const QStringList before = Rows(page.List());
    boxes.Clear();
    Import(page, Copy("products-absurd-prices.xls"));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("导入失败"));
    EXPECT_EQ(boxes.Texts()[0],
              QStringLiteral("表中第2、4、5、6、7行等6个单价不是有效的数字，或超过100亿（10000000000），"
                             "不能导入。请在表格中改正后再导入。\n商品名列表没有改变。"));
    EXPECT_EQ(Rows(page.List()), before);
    EXPECT_EQ(Products().size(), 7);
    EXPECT_EQ(Products().value(1), QStringLiteral("商品2|0.3"));
}

TEST_F(ProductImport, RefusedImportsKeepTheOldList)
{
    CProductPage page;
    page.Create();
    ASSERT_EQ(Rows(page.List()), oldList);
    const QString notBook = QDir(folder.StartFolder()).filePath(QStringLiteral("不是表格.xls"));
    {
        QFile f(notBook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("这不是表格\n");
    }
    const struct
    {
        QString path; // empty: the dialog is cancelled
        const char* says;
    } cases[] = {
        {QString(), nullptr},
        {notBook, "不能打开文件"},
        {Copy("products-other-sheet.xls"), "中没有表“商品名列表”"},
        {Copy("products-empty-sheet.xls"), "中没有表“商品名列表”"},
        {Copy("products-header-only.xls"), "中没有商品"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.Clear();
        Import(page, c.path);
        if (c.says) {
            ASSERT_EQ(boxes.Calls().size(), 1);
            EXPECT_TRUE(boxes.Texts()[0].contains(QString::fromUtf8(c.says))) << boxes.Texts()[0].toStdString();
            EXPECT_TRUE(boxes.Texts()[0].endsWith(QStringLiteral("商品名列表没有改变。")));
            EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("导入失败"));
        } else {
            EXPECT_TRUE(boxes.Calls().isEmpty());
        }
        EXPECT_EQ(Rows(page.List()), oldList);
        EXPECT_EQ(Products(), QStringList{"老品-可乐|2"});
    }
    // Nothing was made where there was no file.
    EXPECT_FALSE(QFile::exists(QDir(folder.StartFolder()).filePath(QStringLiteral("没有.xls"))));

    // A row the database refuses: the whole import is undone.
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("create trigger refuse before insert on PRODUCT_NAME when "
                                    "new.items = '雪碧' begin select raise(abort, 'refused'); end"));
    boxes.Clear();
    Import(page, Copy("products-xlwt.xls"));
    ASSERT_EQ(boxes.Calls().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("refused")));
    EXPECT_EQ(Rows(page.List()), oldList);
    EXPECT_EQ(Products(), QStringList{"老品-可乐|2"});
}

// What the page exports, the page imports again; the sheet is the one an accountant opens.
TEST_F(ProductImport, ExportThenImport)
{
    TestFolder::Exec(folder.SettingsFile(),
                     QStringLiteral("insert into PRODUCT_NAME (items, price) values ('A01-雪碧', '12.50'), "
                                    "('O''Neil [茶]', '3'), ('矿泉水', 'abc')"));
    CProductPage page;
    page.Create();
    const QStringList shown = Rows(page.List());
    ASSERT_EQ(shown.size(), 4);
    const QString path = QDir(folder.StartFolder()).filePath(QStringLiteral("商品.xls"));
    {
        ModalDriver driver([&](CDialog& d) {
            d.SetDlgItemText(CFileDialog::IDC_NAME, path);
            d.Dispatch(IDOK);
            return static_cast<int>(IDCANCEL);
        });
        page.Dispatch(CProductPage::IDC_EXPORT);
    }
    ASSERT_EQ(boxes.Texts(), QStringList{QStringLiteral("导出文件保存于商品.xls!")});
    const QStringList written = ReadWithXlrd(path);
    ASSERT_EQ(written.size(), 6) << written.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(written[0], QStringLiteral("商品名列表"));
    EXPECT_EQ(written[1], QStringLiteral("名称|单价"));
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(written[r + 2], shown[r].section(QLatin1Char('|'), 1));

    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from PRODUCT_NAME"));
    page.FillList();
    boxes.Clear();
    Import(page, path);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    QStringList stored = Products();
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"A01-雪碧|12.5", "O'Neil [茶]|3", "矿泉水|0", "老品-可乐|2"}));
}

// One rule both ways: a name longer than a sheet cell is cut to 255 characters (never inside a
// character outside the basic plane) on export as on import, each time with a note in Chinese.
TEST_F(ProductImport, NamesOverASheetCellAreCutTheSameWayBothWays)
{
    const QString face = QString::fromUcs4(U"😀"); // two UTF-16 units
    const QString longChinese = QString(300, QChar(0x53EF));
    const QString straddling = QString(254, QLatin1Char('a')) + face + QStringLiteral("尾");
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from PRODUCT_NAME"));
    for (const QString& name : {longChinese, straddling, QString(255, QLatin1Char('b'))}) {
        CDatabase db;
        ASSERT_TRUE(data::OpenSettings(db));
        db.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME (items, price) values (?, '1')"), {name});
    }
    CProductPage page;
    page.Create();
    const QString path = QDir(folder.StartFolder()).filePath(QStringLiteral("长名.xls"));
    {
        ModalDriver driver([&](CDialog& d) {
            d.SetDlgItemText(CFileDialog::IDC_NAME, path);
            d.Dispatch(IDOK);
            return static_cast<int>(IDCANCEL);
        });
        page.Dispatch(CProductPage::IDC_EXPORT);
    }
    ASSERT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("导出文件保存于长名.xls!\n有2个格子的文字超过255个字，只导出了前255个字。")});
    QStringList want{longChinese.left(255) + QStringLiteral("|1"),
                     QString(254, QLatin1Char('a')) + QStringLiteral("|1"),
                     QString(255, QLatin1Char('b')) + QStringLiteral("|1")};
    want.sort();
    QStringList written = ReadWithXlrd(path).mid(2);
    written.sort();
    EXPECT_EQ(written, want);

    // What was exported imports unchanged, with nothing to note.
    boxes.Clear();
    Import(page, path);
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    QStringList stored = Products();
    stored.sort();
    EXPECT_EQ(stored, want);
}
