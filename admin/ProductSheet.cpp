/*
 * Turns a worksheet into a list of products and puts that list in place of the PRODUCT_NAME table.
 * Reading and replacing are separate steps: ReadProductSheet fills a vector in which doubtful rows
 * are only marked, and the caller asks RefusedPricesNote about it before calling ReplaceProducts,
 * which does not look at the marks. CutNamesNote reports the shortened names from the same vector.
 */
#include "admin/ProductSheet.h"

#include "platform/db/Database.h"
#include "platform/db/XlsWorkbook.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "spreadsheet/ExcelSheet.h"
#include "spreadsheet/ListExport.h"

#include <QFileInfo>

namespace {

// A price cell as a number: the whole text as a number field reads it ("1,234.50", full-width
// "１２.５", blanks around), otherwise its leading number ("7.25元"; letters give 0).
double PriceNumber(const QString& cellText)
{
    // A blank cell can come back as an empty text and not as a missing one, so both cases fall
    // through to the leading number.
    if (const std::optional<QString> plain = text::FieldNumberText(cellText); plain && !plain->isEmpty())
        return text::LeadingNumber(*plain);
    return text::LeadingNumber(cellText);
}

} // namespace

QString ImportedPrice(const QString& cellText)
{
    return text::FormatG(PriceNumber(cellText));
}

bool ImportablePrice(const QString& cellText)
{
    // A formula whose result is an error (a division by zero, a missing lookup) has no price,
    // as a number that is not finite has none.
    static const QStringList errors{"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    // The error texts must be caught by name. "#N/A" has no leading number, so it would read as 0,
    // pass the limit and be stored as a price of 0.
    const QString trimmed = cellText.trimmed();
    return trimmed != text::OutOfRangeText() && !errors.contains(trimmed) && text::WithinLimit(PriceNumber(cellText));
}

QVector<ImportedProduct> ProductsFromCells(int totalRows, const std::function<QString(int column, int row)>& cell)
{
    QVector<ImportedProduct> products;
    // An empty sheet has 0 rows, which would ask for -1 places without the lower bound.
    products.reserve(std::max(0, totalRows - 1));
    // With a total of 4 this reads rows 2, 3 and 4. Blank rows are skipped but still counted, so
    // the row number kept is the one the user sees in the sheet.
    for (int row = 2; row <= totalRows; ++row) {
        const QString items = cell(2, row);
        if (items.isEmpty())
            continue;
        const QString fitted = xls::FitCellText(items);
        const QString price = cell(3, row);
        // A row with a refused price is still added, only marked, so that the message can name it.
        // A different length after fitting is what shows that the name was cut.
        products.push_back({fitted, ImportedPrice(price), row, fitted.size() != items.size(), !ImportablePrice(price)});
    }
    return products;
}

QString RefusedPricesNote(const QVector<ImportedProduct>& products)
{
    QStringList rows;
    int count = 0;
    for (const ImportedProduct& p : products) {
        if (!p.priceRefused)
            continue;
        // Only the first five rows are named, but counting goes on: for rows 3, 7, 9, 12, 15 and
        // 20 the message lists the first five and gives the total 6.
        if (++count <= 5)
            rows << QString::number(p.row);
    }
    if (count == 0)
        return QString();
    const QString which = count <= 5
                              ? QStringLiteral("表中第%1行的单价").arg(rows.join(QStringLiteral("、")))
                              : QStringLiteral("表中第%1行等%2个单价").arg(rows.join(QStringLiteral("、"))).arg(count);
    return which + QStringLiteral("不是有效的数字，或超过100亿（10000000000），不能导入。请在表格中改正后再导入。");
}

QString CutNamesNote(const QVector<ImportedProduct>& products)
{
    QStringList rows;
    int count = 0;
    for (const ImportedProduct& p : products) {
        if (!p.cut)
            continue;
        if (++count <= 5)
            rows << QString::number(p.row);
    }
    if (count == 0)
        return QString();
    const QString which =
        count <= 5 ? QStringLiteral("表中第%1行的商品名").arg(rows.join(QStringLiteral("、")))
                   : QStringLiteral("表中第%1行等%2个商品名").arg(rows.join(QStringLiteral("、"))).arg(count);
    // One argument fills both places marked %1.
    return which + QStringLiteral("超过%1个字，只导入了前%1个字。").arg(xls::kMaxCellText);
}

SheetRead ReadProductSheet(const QString& path, QVector<ImportedProduct>* products)
{
    // The result is emptied first and assigned only when all cells have been read, so every
    // failure leaves it empty.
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
            // Columns stay at 2 and 3 here, well within the short that ReadCell is given.
            QString cell;
            sheet.ReadCell(cell, static_cast<short>(column), row);
            return cell;
        });
    } catch (const CDBException&) {
        // This also covers an engine error halfway through the cells, not just a failed opening.
        return SheetRead::CannotOpen;
    }
    return products->isEmpty() ? SheetRead::NoProducts : SheetRead::Read;
}

void ReplaceProducts(CDatabase& database, const QVector<ImportedProduct>& products)
{
    database.BeginTrans();
    try {
        // The deletion belongs to the same transaction as the inserts, so a failing insert brings
        // the old products back. An empty vector would leave the table empty; ReadProductSheet
        // reports that case as NoProducts.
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
    // The sheet name is the one ReadProductSheet looks for, and the page's list has name and price
    // in the columns the import reads.
    ExportList(list, kProductSheet, owner);
}
