#include "admin/ProductPage.h"
#include "admin/ProductSheet.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/window/OpenFileDialog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// A sheet as the reader holds it: rows of cells, the titles first.
struct Cells
{
    QList<QStringList> rows;
    QString operator()(int column, int row) const { return rows.value(row - 1).value(column - 1); }
};

struct ProductImport : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;

    ProductImport()
    {
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("insert into PRODUCT_NAME (items, price) values ('老品-可乐', '2')"));
    }
    ~ProductImport() override { SetOpenFileDialogResponder({}); }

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
                                longName + QStringLiteral("|7.25"), "绿茶|0"}));
    // Only the titles, or nothing at all: no products.
    EXPECT_TRUE(ProductsFromCells(1, std::cref(sheet)).isEmpty());
    EXPECT_TRUE(ProductsFromCells(0, std::cref(sheet)).isEmpty());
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

TEST_F(ProductImport, CancelledOrUnreadableKeepsTheOldList)
{
    CProductPage page;
    page.Create();
    const QStringList before = Rows(page.List());
    ASSERT_EQ(before, QStringList{"1|老品-可乐|2"});

    int asked = 0;
    SetOpenFileDialogResponder([&](const OpenFileDialogCall& call) {
        ++asked;
        EXPECT_EQ(call.title, QStringLiteral("导入文件"));
        EXPECT_EQ(call.owner, &page);
        return QString();
    });
    page.Dispatch(CProductPage::IDC_IMPORT);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(boxes.Calls().isEmpty());
    EXPECT_EQ(Rows(page.List()), before);

    // Not a workbook at all.
    const QString notBook = QDir(folder.StartFolder()).filePath(QStringLiteral("商品.xls"));
    {
        QFile f(notBook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("这不是表格\n");
    }
    for (const QString& path : {notBook, QDir(folder.StartFolder()).filePath(QStringLiteral("missing.xls"))}) {
        SetOpenFileDialogResponder([&](const OpenFileDialogCall&) { return path; });
        boxes.Clear();
        page.Dispatch(CProductPage::IDC_IMPORT);
        ASSERT_EQ(boxes.Calls().size(), 1) << path.toStdString();
        EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("商品名列表没有改变")));
        EXPECT_EQ(Rows(page.List()), before);
        EXPECT_EQ(Products(), QStringList{"老品-可乐|2"});
    }
}
