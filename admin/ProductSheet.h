#pragma once

#include <QString>
#include <QVector>
#include <functional>

class CDatabase;
class CSortListCtrl;
class QWidget;

// The product list's exchange with a spreadsheet: the sheet name both ways, the rows an import
// reads, and the replacement of the whole list.
inline const QString kProductSheet = QStringLiteral("商品名列表");

// One product of an imported sheet, its price in the form it is stored in.
struct ImportedProduct
{
    QString items;
    QString price;
    int row = 0;      // the sheet row it came from
    bool cut = false; // the name was longer than a sheet cell holds and was cut to fit
    // The price is no finite number, or lies beyond what a sale takes: the row is not a price
    // the shop can charge, and the import stops before anything is replaced.
    bool priceRefused = false;
};

// The stored form of an imported price in the one number form: the text read as a number field
// reads it ("12.50" gives 12.5, "1,234.50" gives 1234.5, full-width digits as ASCII), else its
// leading number ("7.25元" gives 7.25, "abc" gives 0).
QString ImportedPrice(const QString& cellText);

// The products of a sheet held in memory, cells counted from 1 and row 1 holding the titles:
// column 2 is the product text and column 3 the price. Rows without a product text are blank
// rows of the sheet and are left out. A name longer than a sheet cell holds (255 characters) is
// cut to fit, as the export writes it, and marked.
QVector<ImportedProduct> ProductsFromCells(int totalRows, const std::function<QString(int column, int row)>& cell);

enum class SheetRead
{
    Read,
    CannotOpen, // no such file, not a workbook, or unreadable
    NoSheet,    // the workbook has no sheet "商品名列表", or it is empty
    NoProducts  // the sheet holds only its titles, or blank rows
};
// Reads the sheet "商品名列表" of a workbook whole; the workbook gets the reader's backup copy.
SheetRead ReadProductSheet(const QString& path, QVector<ImportedProduct>* products);

// Whether a price cell can be imported: a number within what a sale takes, or text that does
// not start with a number (which stands for 0). Not finite, the out-of-range mark, an error
// result of a formula ("#DIV/0!"), or more than ten billion is refused.
bool ImportablePrice(const QString& cellText);

// The message for rows whose prices are refused, empty when none is: "表中第3、7行的单价…".
QString RefusedPricesNote(const QVector<ImportedProduct>& products);

// The note for names an import cut, empty when none was: "表中第3、7行的商品名超过255个字，…".
QString CutNamesNote(const QVector<ImportedProduct>& products);

// Replaces every remembered product by the given ones in one transaction. When a statement
// fails the table is left as it was and the engine's exception goes on to the caller.
void ReplaceProducts(CDatabase& database, const QVector<ImportedProduct>& products);

// The list export of the product page, to a workbook with the sheet "商品名列表".
void ExportProductList(QWidget* owner, CSortListCtrl* list);
