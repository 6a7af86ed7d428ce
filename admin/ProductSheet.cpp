#include "admin/ProductSheet.h"

#include "platform/db/Database.h"
#include "platform/text/Text.h"

QString ImportedPrice(const QString& cellText)
{
    return text::FormatG(text::LeadingNumber(cellText));
}

QVector<ImportedProduct> ProductsFromCells(int totalRows, const std::function<QString(int column, int row)>& cell)
{
    QVector<ImportedProduct> products;
    products.reserve(std::max(0, totalRows - 1));
    for (int row = 2; row <= totalRows; ++row) {
        QString items = cell(2, row);
        if (items.isEmpty())
            continue;
        products.push_back({std::move(items), ImportedPrice(cell(3, row))});
    }
    return products;
}

SheetRead ReadProductSheet(const QString&, QVector<ImportedProduct>* products)
{
    // The workbook reader joins with spreadsheet/.
    products->clear();
    return SheetRead::CannotOpen;
}

void ReplaceProducts(CDatabase& database, const QVector<ImportedProduct>& products)
{
    database.BeginTrans();
    try {
        database.ExecuteSQL(QStringLiteral("delete from PRODUCT_NAME"));
        for (const ImportedProduct& p : products) {
            database.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, ?)"),
                                {p.items, p.price});
        }
        database.CommitTrans();
    } catch (...) {
        database.Rollback();
        throw;
    }
}

void ExportProductList(QWidget*, CSortListCtrl*)
{
    // The list export joins with spreadsheet/.
}
