#include "admin/ProductSheet.h"

#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "spreadsheet/ExcelSheet.h"
#include "spreadsheet/ListExport.h"

#include <QFileInfo>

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

SheetRead ReadProductSheet(const QString& path, QVector<ImportedProduct>* products)
{
    products->clear();
    // The driver would make a new workbook of a name that is not there.
    if (!QFileInfo(path).isFile())
        return SheetRead::CannotOpen;
    try {
        CExcelSheet sheet(path, kProductSheet, true);
        const int rows = sheet.GetTotalRows();
        // A missing sheet and an empty one both read as no rows at all.
        if (rows == 0)
            return SheetRead::NoSheet;
        *products = ProductsFromCells(rows, [&sheet](int column, int row) {
            QString cell;
            sheet.ReadCell(cell, static_cast<short>(column), row);
            return cell;
        });
    } catch (const CDBException&) {
        return SheetRead::CannotOpen;
    }
    return products->isEmpty() ? SheetRead::NoProducts : SheetRead::Read;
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

void ExportProductList(QWidget* owner, CSortListCtrl* list)
{
    ExportList(list, kProductSheet, owner);
}
