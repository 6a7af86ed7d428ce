#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class CDatabase;
struct ReceiptLook;

// Everything a receipt shows, copied from the sale on screen or from a stored sale before each
// print, preview or reprint. There is one for the whole program; each build overwrites the slots
// it fills and leaves the rest, so readers go by the item count (value 9).
struct ReceiptContent
{
    static constexpr int kSlots = 20;
    static constexpr int kRows = 100; // row 0 holds the headings, rows 1 to 99 the items
    static constexpr int kCells = 7;
    static constexpr int kMaxItems = kRows - 1;

    std::array<QString, kSlots> labels;
    std::array<QString, kSlots> values;
    std::array<std::array<QString, kCells>, kRows> items;

    // The item rows that belong to the current receipt, never more than the grid holds.
    int ItemCount() const;
};

// Label slots.
enum ReceiptLabel : int
{
    LabelReceiptNo = 0,
    LabelTime = 1,
    LabelItemName = 2,
    LabelQuantity = 3,
    LabelUnitPrice = 4,
    LabelAmount = 5,
    LabelQuantityTotal = 6,
    LabelAmountTotal = 7,
    LabelDiscountedTotal = 8,
    LabelReceived = 9,
    LabelChange = 10,
    LabelCashier = 11,
    LabelPayment = 12,
    LabelCustomer = 13,
    LabelPhone = 14,
    LabelDiscounted = 15
};

// Value slots.
enum ReceiptValue : int
{
    ValueReceiptNo = 0,
    ValueTime = 1,
    ValueQuantityTotal = 2,
    ValueAmountTotal = 3,
    ValueReceived = 4,
    ValueChange = 5,
    ValueCashier = 6,
    ValueDiscountedTotal = 7,
    ValueRemark = 8,
    ValueItemCount = 9,
    ValueCustomer = 10,
    ValuePhone = 11,
    ValuePayment = 12
};

ReceiptContent& Receipt();
// Back to the empty record of a fresh start (tests, and nothing else).
void ResetReceipt();

// One line of the sale window's line list, its texts exactly as displayed.
struct SaleReceiptLine
{
    QString name;       // "名称"
    QString quantity;   // "数量"
    QString unitPrice;  // "单价"
    QString amount;     // "金额"
    QString discounted; // "折后"
};

// What the sale window hands over when it prints or previews, read from its controls.
struct SaleReceiptInput
{
    QString receiptNo;  // receipt-number field
    QDateTime saleTime; // the time picker, local time
    double quantityTotal = 0;
    double amountTotal = 0; // before discount
    double discountedTotal = 0;
    QString received; // received field, as typed
    QString change;   // change field, as shown (a number is put in the one number form)
    QString cashier;
    QString remark; // line breaks included
    QString customer;
    QString phone;
    QString payment;
    QList<SaleReceiptLine> lines;
};

// Whether the receipt's discounted total (what is charged) differs from its amount total, so
// that it must be printed whatever the discount switch says.
bool ChargedTotalDiffers(const ReceiptContent& content);

// Fills the record from the sale on screen, in the look's receipt language and with its unit-price
// choice. Lines beyond the grid's 99 rows are not copied.
void BuildFromSale(const SaleReceiptInput& sale, const ReceiptLook& look);

// Fills the record from a stored sale: listColumns are the texts of its row in the query window's
// record list, by list column (1 receipt number, 2 date, 3 quantity, 4 amount, 5 money, 6 cashier,
// 7 remark, 8 customer, 9 phone, 10 payment). The lines are read on the records connection.
// Database errors are left to the caller's command (CDBException).
void BuildFromRecord(const QStringList& listColumns, CDatabase& records, const ReceiptLook& look);
