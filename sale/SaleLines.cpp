// The lines of a sale and their totals.
#include "admin/ProductText.h"
#include "app/Powers.h"
#include "app/SettingsStore.h"
#include "controls/AutoComboBox.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include <QLineEdit>
#include <cmath>

using text::FormatFen;
using text::FormatG;
using text::LeadingNumber;
using text::LineAmountFen;
using text::TextToFen;

namespace {

struct Column
{
    const char* chinese;
    const char* english;
    int format;
    int width;
};

const Column kColumns[] = {
    {"序号", "ID", LVCFMT_LEFT, 43},         {"名称", "Items", LVCFMT_LEFT, 193},
    {"数量", "No.", LVCFMT_RIGHT, 60},       {"单价", "Price", LVCFMT_RIGHT, 80},
    {"金额", "Sub Total", LVCFMT_RIGHT, 90}, {"序号加商品名", "序号加商品名", LVCFMT_LEFT, 0},
    {"折后", "Discount", LVCFMT_RIGHT, 90},
};

enum LineColumn
{
    ColNumber = 0,
    ColName = 1,
    ColQuantity = 2,
    ColPrice = 3,
    ColAmount = 4,
    ColFullName = 5,
    ColDiscounted = 6
};

// An amount as the entry fields show it: to the fen, or the out-of-range mark in place of a
// number that cannot be charged.
QString AmountText(const std::optional<qint64>& fen)
{
    return fen ? FormatFen(*fen) : text::OutOfRangeText();
}

// A field's number for the arithmetic of the entry fields while the cashier types: the number
// it shows, or for a text that is none yet ("-", half typed) its leading number. The
// out-of-range mark (a remembered price that was no number), "nan" and "inf" stay out of range
// instead of reading as 0.
double FieldNumber(const QString& typed)
{
    if (typed.trimmed() == text::OutOfRangeText())
        return std::nan("");
    if (const std::optional<double> shown = text::FieldNumber(typed))
        return *shown;
    const double leading = LeadingNumber(typed);
    return std::isfinite(leading) ? leading : std::nan("");
}

// The quantity or price of a line, when a sale may take it; the field holds its plain form.
std::optional<double> LineNumber(const QString& typed)
{
    const std::optional<double> v = text::FieldNumber(typed);
    if (!v || !text::WithinLimit(*v))
        return std::nullopt;
    return v;
}

// An amount field in whole fen, read as it shows.
std::optional<qint64> FieldFen(const QString& typed)
{
    const std::optional<QString> plain = text::FieldNumberText(typed);
    return TextToFen(plain ? *plain : typed);
}

} // namespace

std::optional<CSaleDialog::LineFigures> CSaleDialog::AcceptedLine(int replacing, const QString& discountedText)
{
    // Each number is refused where it was typed: the field is named and gets the focus.
    const auto refuse = [this](QWidget* field) {
        AfxMessageBox(text::NumberRefusedText());
        field->setFocus();
        return std::nullopt;
    };
    const std::optional<double> quantity = LineNumber(m_quantity);
    if (!quantity)
        return refuse(m_ui->quantity);
    const std::optional<double> price = LineNumber(m_price);
    if (!price)
        return refuse(m_ui->price);
    const std::optional<qint64> amount = FieldFen(m_amount);
    if (!amount)
        return refuse(m_ui->amount);
    const std::optional<qint64> discounted = FieldFen(discountedText);
    if (!discounted)
        return refuse(m_ui->discounted);
    LineFigures line{FormatG(*quantity), FormatG(*price), FormatFen(*amount), FormatFen(*discounted)};

    // The sale's totals stay within what may be charged too.
    text::ExactSum q(8);
    text::ExactSum a;
    text::ExactSum d;
    CSortListCtrl* list = Lines();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (i == replacing)
            continue;
        q.Add(list->GetItemText(i, ColQuantity));
        a.Add(list->GetItemText(i, ColAmount));
        d.Add(list->GetItemText(i, ColDiscounted));
    }
    q.Add(line.quantity);
    a.Add(line.amount);
    d.Add(line.discounted);
    if (!text::WithinLimit(q.Value()) || !text::WithinLimit(a.Value()) || !text::WithinLimit(d.Value())) {
        AfxMessageBox(kSaleTotalTooLarge);
        m_ui->quantity->setFocus();
        return std::nullopt;
    }
    return line;
}

void CSaleDialog::SetUpLineList()
{
    CSortListCtrl* list = Lines();
    const QColor blue(115, 151, 236);
    list->SetBkColor(blue);
    list->SetTextBkColor(blue);
    list->SetTextColor(QColor(0, 0, 0));
    list->SetRowHeight(19);
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP);
    // Tab goes on to the next control; the arrow keys move within the list.
    list->setTabKeyNavigation(false);
    if (list->GetColumnCount() == 0) {
        for (int i = 0; i < 7; ++i)
            list->InsertColumn(i, QString::fromUtf8(kColumns[i].chinese), kColumns[i].format, kColumns[i].width);
    }
    SetColumnHeadings();
}

void CSaleDialog::SetColumnHeadings()
{
    const bool english = Settings().receiptLanguage != 0;
    CSortListCtrl* list = Lines();
    for (int i = 0; i < 7; ++i) {
        if (i == ColFullName)
            continue;
        list->SetColumnHeading(i, QString::fromUtf8(english ? kColumns[i].english : kColumns[i].chinese));
    }
}

void CSaleDialog::OnOK()
{
    UpdateData(true);
    if (m_productName.isEmpty()) {
        AfxMessageBox(QStringLiteral("名称不能为空！"));
        m_ui->product->setFocus();
        return;
    }
    // An empty quantity or a bare sign is none; so is one that is kept as 0 (0.000000001 is kept
    // to eight decimals).
    const bool none = text::FieldIsBare(m_quantity);
    if (!none && !EntryNumbersRead(m_discountOn))
        return;
    if (none || FormatG(FieldNumber(m_quantity)) == FormatG(0)) {
        AfxMessageBox(QStringLiteral("数量不能为零！"));
        m_ui->quantity->setFocus();
        return;
    }
    CSortListCtrl* list = Lines();
    const int n = list->GetItemCount();
    if (n >= kMaxLines) {
        AfxMessageBox(
            QStringLiteral("一张小票最多只能有%1行商品，请先打印或保存这张小票，再开始下一张。").arg(kMaxLines));
        m_ui->product->setFocus();
        return;
    }
    // Remembered in its plain form, as typed: the field may still show "1,234.50".
    const QString price = m_price;
    if (m_price.isEmpty())
        m_price = QStringLiteral("0.00");
    if (m_discount.isEmpty())
        m_discount = QStringLiteral("10");
    if (!DiscountFactorAccepted())
        return;
    const std::optional<LineFigures> line = AcceptedLine(-1, m_discountOn ? m_discounted : m_amount);
    if (!line)
        return;

    list->InsertItem(n, QString::number(n + 1));
    list->SetItemText(n, ColName, ShownProductText(m_productName, Settings().showProductCode));
    list->SetItemText(n, ColQuantity, line->quantity);
    list->SetItemText(n, ColPrice, line->price);
    list->SetItemText(n, ColAmount, line->amount);
    list->SetItemText(n, ColFullName, m_productName);
    list->SetItemText(n, ColDiscounted, line->discounted);
    list->SetItemData(n, static_cast<quintptr>(n));

    RecomputeTotals();
    if (Settings().rememberProducts && IsAdministrator())
        RememberProduct(m_productName, price);

    m_quantity = QStringLiteral("1");
    UpdateData(false);
    SelectOnly(n);
    m_productName.clear();
    m_price.clear();
    UpdateData(false);
    m_ui->product->setFocus();
}

bool CSaleDialog::DiscountFactorAccepted()
{
    // The factor is in tenths: 10 is the full price, 9 is 90 %. More than 10 would charge more
    // than the price, less than 0 would pay the customer, and one that is no number ("nan", a
    // word) is no discount at all.
    if (!m_discountOn)
        return true;
    const std::optional<QString> plain = text::FieldNumberText(m_discount);
    const std::optional<double> factor = plain ? text::FieldNumber(*plain) : std::nullopt;
    if (factor && *factor >= 0 && *factor <= 10) {
        m_discount = *plain;
        return true;
    }
    AfxMessageBox(text::DiscountRefusedText());
    m_ui->discount->setFocus();
    return false;
}

bool CSaleDialog::EntryNumbersRead(bool discounted)
{
    const struct
    {
        QString* text;
        QWidget* field;
        const char* name;
    } fields[] = {
        {&m_quantity, m_ui->quantity, "数量"},
        {&m_price, m_ui->price, "单价"},
        {&m_amount, m_ui->amount, "金额"},
        {&m_discounted, m_ui->discounted, "折后"},
    };
    for (const auto& f : fields) {
        if (f.text == &m_discounted && !discounted)
            continue;
        // The out-of-range mark is refused by the range checks, with their own message.
        if (f.text->trimmed() == text::OutOfRangeText())
            continue;
        const std::optional<QString> plain = text::FieldNumberText(*f.text);
        if (!plain) {
            AfxMessageBox(text::NoNumberText(QString::fromUtf8(f.name)));
            f.field->setFocus();
            return false;
        }
        *f.text = *plain;
    }
    return true;
}

void CSaleDialog::SelectOnly(int row)
{
    CSortListCtrl* list = Lines();
    list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetSelectionMark(row);
    list->EnsureVisible(row, false);
}

void CSaleDialog::ClearEntry()
{
    m_productName.clear();
    m_quantity = QStringLiteral("1");
    m_price.clear();
    UpdateData(false);
}

void CSaleDialog::OnModify()
{
    UpdateData(true);
    if (m_productName.isEmpty()) {
        AfxMessageBox(QStringLiteral("名称不能为空！"));
        m_ui->product->setFocus();
        return;
    }
    CSortListCtrl* list = Lines();
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount())
        return;
    if (!EntryNumbersRead(true) || !DiscountFactorAccepted())
        return;
    // The numbers as the line is charged, in the one form the list, the ledger and the receipt
    // show ("5.50" is listed as 5.5).
    const std::optional<LineFigures> line = AcceptedLine(row, m_discounted);
    if (!line)
        return;
    // Remembered in its plain form: the field may still show "1,234.50".
    const QString price = m_price;
    list->SetItemText(row, ColName, ShownProductText(m_productName, Settings().showProductCode));
    list->SetItemText(row, ColQuantity, line->quantity);
    list->SetItemText(row, ColPrice, line->price);
    list->SetItemText(row, ColAmount, line->amount);
    list->SetItemText(row, ColFullName, m_productName);
    list->SetItemText(row, ColDiscounted, line->discounted);
    RecomputeTotals();
    if (Settings().rememberProducts && IsAdministrator())
        RememberProduct(m_productName, price);
    ClearEntry();
    m_ui->product->setFocus();
}

void CSaleDialog::Renumber()
{
    CSortListCtrl* list = Lines();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        list->SetItemText(i, ColNumber, QString::number(i + 1));
        list->SetItemData(i, static_cast<quintptr>(i));
    }
}

void CSaleDialog::OnDelete()
{
    CSortListCtrl* list = Lines();
    const int selected = list->GetSelectedCount();
    if (selected == 1) {
        const int row = list->GetSelectionMark() >= 0 ? list->GetSelectionMark() : list->GetNextItem(-1, LVNI_SELECTED);
        list->DeleteItem(row);
        Renumber();
        const int count = list->GetItemCount();
        if (count > 0) {
            const int next = std::min(row, count - 1);
            SelectOnly(next);
            UpdateData(true);
            m_productName = list->GetItemText(next, ColFullName);
            m_quantity = list->GetItemText(next, ColQuantity);
            m_price = list->GetItemText(next, ColPrice);
            UpdateData(false);
        } else {
            list->SetSelectionMark(-1);
        }
    } else if (selected > 1) {
        for (int i = list->GetItemCount() - 1; i >= 0; --i) {
            if (list->GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED)
                list->DeleteItem(i);
        }
        Renumber();
        list->SetSelectionMark(-1);
        m_ui->modify->setEnabled(false);
        m_ui->remove->setEnabled(false);
    }
    const int mark = list->GetSelectionMark();
    if (mark < 0 || mark >= list->GetItemCount()) {
        UpdateData(true);
        ClearEntry();
        m_ui->modify->setEnabled(false);
        m_ui->remove->setEnabled(false);
    }
    RecomputeTotals();
    m_ui->product->setFocus();
}

void CSaleDialog::OnListClick()
{
    CSortListCtrl* list = Lines();
    const int selected = list->GetSelectedCount();
    UpdateData(true);
    if (selected == 1) {
        const int row = list->GetSelectionMark() >= 0 ? list->GetSelectionMark() : list->GetNextItem(-1, LVNI_SELECTED);
        m_productName = list->GetItemText(row, ColFullName);
        m_quantity = list->GetItemText(row, ColQuantity);
        m_price = list->GetItemText(row, ColPrice);
        UpdateData(false);
        // Last, so the price rule does not overwrite the line's own discounted amount.
        m_discounted = list->GetItemText(row, ColDiscounted);
        SetDlgItemText(IDC_DISCOUNTED, m_discounted);
        m_ui->modify->setEnabled(true);
        m_ui->remove->setEnabled(true);
        return;
    }
    ClearEntry();
    m_ui->modify->setEnabled(false);
    m_ui->remove->setEnabled(selected > 1);
}

void CSaleDialog::OnDiscountCheck()
{
    UpdateData(true);
    const bool on = m_discountOn != 0;
    m_ui->discount->setEnabled(on);
    m_ui->discounted->setEnabled(on);
    m_ui->round->setEnabled(on);
    if (!on) {
        m_discount = QStringLiteral("10");
        UpdateData(false);
    }
    settings::Write(m_settings, {{settings::kDiscountOn, on}});
    RecomputeTotals();
}

void CSaleDialog::OnRound()
{
    UpdateData(true);
    // Whole yuan, towards zero; a mark stays a mark.
    if (const std::optional<qint64> fen = FieldFen(m_discounted))
        m_discounted = FormatFen(*fen / 100 * 100);
    UpdateData(false);
}

void CSaleDialog::OnQuantityChanged()
{
    if (focusWidget() != m_ui->quantity)
        return;
    UpdateData(true);
    const double q = FieldNumber(m_quantity);
    const double p = FieldNumber(m_price);
    m_amount = AmountText(LineAmountFen(q, p));
    m_discounted = AmountText(LineAmountFen(q, p, FieldNumber(m_discount)));
    UpdateData(false);
}

void CSaleDialog::OnPriceChanged()
{
    UpdateData(true);
    const double q = FieldNumber(m_quantity);
    const double p = FieldNumber(m_price);
    const QString discounted = AmountText(LineAmountFen(q, p, FieldNumber(m_discount)));
    m_amount = AmountText(LineAmountFen(q, p));
    SetDlgItemText(IDC_AMOUNT, m_amount);
    m_discounted = discounted;
    SetDlgItemText(IDC_DISCOUNTED, m_discounted);
}

void CSaleDialog::OnAmountChanged()
{
    const std::optional<qint64> amount = FieldFen(GetDlgItemText(IDC_AMOUNT));
    const double price = FieldNumber(GetDlgItemText(IDC_PRICE));
    const double quantity = FieldNumber(GetDlgItemText(IDC_QUANTITY));
    m_discount = GetDlgItemText(IDC_DISCOUNT);
    const double factor = FieldNumber(m_discount);
    // An amount that already is quantity × price to the fen leaves the typed quantity alone (3 at
    // 0.333 is charged 1.00, and stays 3); the discounted amount then comes from the same product.
    const bool fromProduct = amount && LineAmountFen(quantity, price) == amount;
    // While the cashier types the quantity the amount follows it, not the other way round: an
    // emptied or half-typed quantity ("", "-") must not be rewritten to 0 under the caret.
    if (amount && !fromProduct && price > 0 && text::WithinLimit(price) && focusWidget() != m_ui->quantity) {
        const double q = text::FenToNumber(*amount) / price;
        m_quantity = text::WithinLimit(q) ? FormatG(q) : text::OutOfRangeText();
        SetDlgItemText(IDC_QUANTITY, m_quantity);
    }
    if (!amount)
        m_discounted = text::OutOfRangeText();
    else if (fromProduct)
        m_discounted = AmountText(LineAmountFen(quantity, price, factor));
    else
        m_discounted = AmountText(LineAmountFen(text::FenToNumber(*amount), 1, factor));
    SetDlgItemText(IDC_DISCOUNTED, m_discounted);
}

void CSaleDialog::OnDiscountEdited(const QString& factor)
{
    UpdateData(true);
    m_discounted = AmountText(LineAmountFen(FieldNumber(m_quantity), FieldNumber(m_price), FieldNumber(factor)));
    SetDlgItemText(IDC_DISCOUNTED, m_discounted);
}

void CSaleDialog::RecomputeTotals()
{
    UpdateData(true);
    CSortListCtrl* list = Lines();
    // Summed exactly: quantities on their written digits, amounts in whole fen, so an exact
    // payment gives a change of 0 however large the sale.
    text::ExactSum quantity(8);
    text::ExactSum amount;
    text::ExactSum discounted;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        quantity.Add(list->GetItemText(i, ColQuantity));
        amount.Add(list->GetItemText(i, ColAmount));
        discounted.Add(list->GetItemText(i, ColDiscounted));
    }
    // The amount after discount is what is charged and stored, so it shows whenever it differs,
    // even after the discount box has been switched off.
    if (m_discountOn || discounted.Text() != amount.Text()) {
        SetDlgItemText(
            IDC_TOTALS,
            QStringLiteral(" 总量:%1  总额:%2  折后:%3").arg(quantity.Text(), amount.Text(), discounted.Text()));
    } else {
        SetDlgItemText(IDC_TOTALS, QStringLiteral(" 总量:%1  总额:%2").arg(quantity.Text(), amount.Text()));
    }
    m_totalQuantity = quantity.Value();
    m_totalAmount = amount.Value();
    m_totalDiscounted = discounted.Value();
    m_received = discounted.Text();
    m_change = FormatFen(0);
    UpdateData(false);
}

void CSaleDialog::FillProductList()
{
    QStringList items;
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from PRODUCT_NAME"));
    for (; !rs.IsEOF(); rs.MoveNext())
        items << rs.Field(QStringLiteral("items"));
    RefillKeepingText(m_ui->product, items, true);
}

void CSaleDialog::OnProductSelected(int index)
{
    UpdateData(true);
    m_productName = m_ui->product->itemText(index);
    UpdateData(false);
    LookUpPrice(m_productName);
}

void CSaleDialog::OnProductEdited(const QString&)
{
    // The field as it stands after the box has completed what was typed.
    UpdateData(true);
    LookUpPrice(m_productName);
}

void CSaleDialog::LookUpPrice(const QString& product)
{
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from PRODUCT_NAME where [items] = ?"), {product});
    for (; !rs.IsEOF(); rs.MoveNext()) {
        m_price = rs.Field(QStringLiteral("price"));
        SetDlgItemText(IDC_PRICE, m_price);
    }
}

void CSaleDialog::RememberProduct(const QString& product, const QString& price)
{
    if (m_ui->product->findText(product, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        m_settings.ExecuteSQL(QStringLiteral("update PRODUCT_NAME set [price] = ? where [items] = ?"),
                              {price, product});
        return;
    }
    m_settings.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, ?)"), {product, price});
    // Into the list at its place in the sort order.
    int at = 0;
    while (at < m_ui->product->count() && text::GbkCompare(m_ui->product->itemText(at), product) < 0)
        ++at;
    const QString typed = m_ui->product->currentText();
    const QSignalBlocker block(m_ui->product);
    m_ui->product->insertItem(at, product);
    m_ui->product->setEditText(typed);
}
