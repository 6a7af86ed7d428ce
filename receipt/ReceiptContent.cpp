/*
 * Fills the one program-wide receipt record that the drawing code reads, either from the sale on
 * screen or from a stored sale. Both builders follow the same path: labels in the chosen language,
 * then the numbered value slots, then the heading row made from those labels, then one grid row
 * per sale line. They differ in their totals: a sale on screen brings its own, while a stored sale
 * has its amount total added up again from its detail lines.
 */
#include "receipt/ReceiptContent.h"

#include "platform/db/Database.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/ReceiptLook.h"

#include <algorithm>

namespace {

// The texts stand in the order of the ReceiptLabel slots, so both arrays must change together with
// that enum. Language 1 picks English and every other value Chinese.
const std::array<QString, 16>& LabelTexts(int language)
{
    static const std::array<QString, 16> chinese = {
        QStringLiteral("单号:"),     QStringLiteral("时间:"), QStringLiteral("名称"),
        QStringLiteral("数量"),      QStringLiteral("单价"),  QStringLiteral("金额"),
        QStringLiteral("合计数量:"), QStringLiteral("总额:"), QStringLiteral("折后总额:"),
        QStringLiteral("实收金额:"), QStringLiteral("找零:"), QStringLiteral("收银员:"),
        QStringLiteral("付款方式:"), QStringLiteral("客户:"), QStringLiteral("电话:"),
        QStringLiteral("折后")};
    static const std::array<QString, 16> english = {
        QStringLiteral("Receipt No."), QStringLiteral("Time: "),    QStringLiteral("Items"),
        QStringLiteral("No."),         QStringLiteral("Price"),     QStringLiteral("Sub Total"),
        QStringLiteral("Quantity: "),  QStringLiteral("Total: "),   QStringLiteral("Total after Rounding: "),
        QStringLiteral("Cash: "),      QStringLiteral("Change: "),  QStringLiteral("Cashier: "),
        QStringLiteral("Cash: "),      QStringLiteral("Customer:"), QStringLiteral("phone:"),
        QStringLiteral("Discount")};
    return language == 1 ? english : chinese;
}

// Copies 16 texts into 20 slots; the last four stay as they were. FillHeadings reads these labels,
// so this has to run first.
void FillLabels(ReceiptContent& c, const ReceiptLook& look)
{
    const auto& texts = LabelTexts(look.language);
    std::copy(texts.begin(), texts.end(), c.labels.begin());
}

// Heading row; with the unit price hidden cell 3 keeps what it held.
void FillHeadings(ReceiptContent& c, const ReceiptLook& look)
{
    auto& row = c.items[0];
    row[0] = c.labels[LabelItemName];
    row[1] = c.labels[LabelQuantity];
    if (look.unitPrice) {
        row[2] = c.labels[LabelUnitPrice];
        row[3] = c.labels[LabelAmount];
    } else {
        // Without the unit price the amount moves up into cell 2. FillItem makes the same shift,
        // and the layouts' column tables for a hidden price skip cell 3.
        row[2] = c.labels[LabelAmount];
    }
    row[4] = c.labels[LabelDiscounted];
}

// Row must be 1 to 99, as row 0 is the headings and nothing is checked here. Cell 4 is filled
// whatever the discount switch says; the layouts decide whether to draw it.
void FillItem(ReceiptContent& c, const ReceiptLook& look, int row, const QString& name, const QString& quantity,
              const QString& price, const QString& amount, const QString& discounted)
{
    auto& cells = c.items[row];
    cells[0] = name;
    cells[1] = quantity;
    if (look.unitPrice) {
        cells[2] = price;
        cells[3] = amount;
    } else {
        cells[2] = amount;
    }
    cells[4] = discounted;
}

// Zero-padded except for the year, for example 2024-03-05 09:07:02, whatever the system's locale.
QString TimeText(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), h.hour(), h.minute(),
                             h.second());
}

// An amount in the one number form ("0.00" prints as 0, like every other amount); the
// out-of-range mark in place of one that is not finite or beyond the limit.
QString MoneyText(const QString& typed)
{
    const std::optional<qint64> fen = text::TextToFen(typed, text::kStoredLimit);
    return fen ? text::FormatFen(*fen) : text::OutOfRangeText();
}

} // namespace

bool ChargedTotalDiffers(const ReceiptContent& content)
{
    const QString& amount = content.values[ValueAmountTotal];
    const QString& charged = content.values[ValueDiscountedTotal];
    const std::optional<qint64> a = text::TextToFen(amount, text::kStoredLimit);
    const std::optional<qint64> d = text::TextToFen(charged, text::kStoredLimit);
    // Amounts are compared in fen, so 12.5 and 12.50 count as equal. If either text is not a
    // usable amount, the raw texts are compared instead.
    return a && d ? *a != *d : amount != charged;
}

int ReceiptContent::ItemCount() const
{
    // The count is kept as text, so it is clamped on reading: 150 gives 99 and -1 gives 0, which
    // keeps row loops inside the grid.
    return std::clamp(text::LeadingInt(values[ValueItemCount]), 0, kMaxItems);
}

ReceiptContent& Receipt()
{
    static ReceiptContent content;
    return content;
}

void ResetReceipt()
{
    // Assigns in place, so references obtained from Receipt() stay valid.
    Receipt() = ReceiptContent{};
}

void BuildFromSale(const SaleReceiptInput& sale, const ReceiptLook& look)
{
    ReceiptContent& c = Receipt();
    FillLabels(c, look);
    // A sale of 120 lines gives 99 here, while the totals below still cover the whole sale because
    // they come ready-made from the input.
    const int count = std::min(static_cast<int>(sale.lines.size()), static_cast<int>(ReceiptContent::kMaxItems));
    c.values[ValueReceiptNo] = sale.receiptNo;
    c.values[ValueTime] = TimeText(sale.saleTime);
    c.values[ValueQuantityTotal] = text::FormatG(sale.quantityTotal);
    c.values[ValueAmountTotal] = text::FormatG(sale.amountTotal);
    c.values[ValueReceived] = MoneyText(sale.received);
    c.values[ValueChange] = MoneyText(sale.change);
    c.values[ValueCashier] = sale.cashier;
    c.values[ValueDiscountedTotal] = text::FormatG(sale.discountedTotal);
    c.values[ValueRemark] = sale.remark;
    c.values[ValueItemCount] = QString::number(count);
    c.values[ValueCustomer] = sale.customer;
    c.values[ValuePhone] = sale.phone;
    c.values[ValuePayment] = sale.payment;
    FillHeadings(c, look);
    for (int i = 0; i < count; ++i) {
        const SaleReceiptLine& l = sale.lines.at(i);
        FillItem(c, look, i + 1, l.name, l.quantity, l.unitPrice, l.amount, l.discounted);
    }
}

void BuildFromRecord(const QStringList& listColumns, CDatabase& records, const ReceiptLook& look)
{
    ReceiptContent& c = Receipt();
    FillLabels(c, look);
    // A column missing from the list gives an empty text instead of an out-of-range access.
    auto column = [&](int i) { return listColumns.value(i); };
    c.values[ValueReceiptNo] = column(1);
    c.values[ValueTime] = column(2);
    c.values[ValueQuantityTotal] = column(3);
    c.values[ValueAmountTotal] = column(4);
    c.values[ValueReceived] = column(5);
    // A stored sale was paid what it was charged.
    c.values[ValueChange] = text::FormatFen(0);
    c.values[ValueCashier] = column(6);
    c.values[ValueDiscountedTotal] = column(5);
    c.values[ValueRemark] = column(7);
    c.values[ValueCustomer] = column(8);
    c.values[ValuePhone] = column(9);
    c.values[ValuePayment] = column(10);
    FillHeadings(c, look);

    CRecordset lines(&records);
    lines.Open(CRecordset::forwardOnly, QStringLiteral("select * from POS_RECORD_DETAIL where [NO]=?"),
               {c.values[ValueReceiptNo]});
    int count = 0;
    text::ExactSum sum(2, text::kStoredLimit);
    for (; !lines.IsEOF(); lines.MoveNext()) {
        // Read once for both the sum and the amount cell.
        const QString money = lines.Field(QStringLiteral("money"));
        // The total stays the whole sale's even when the grid cannot show every line.
        sum.Add(money);
        if (count >= ReceiptContent::kMaxItems)
            continue;
        ++count;
        FillItem(c, look, count, lines.Field(QStringLiteral("name")), lines.Field(QStringLiteral("num")),
                 lines.Field(QStringLiteral("price")), money, lines.Field(QStringLiteral("standby1")));
    }
    lines.Close();
    // Replaces the list's column 4 set above with the sum of the detail lines.
    c.values[ValueAmountTotal] = sum.Text();
    c.values[ValueItemCount] = QString::number(count);
}
