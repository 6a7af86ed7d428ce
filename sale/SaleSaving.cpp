// Completing a sale: storing it, printing it, numbering it and clearing the window.
#include "app/SettingsStore.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/ServerDriver.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "receipt/EscPosJob.h"
#include "receipt/PrintReceipt.h"
#include "receipt/ReceiptLook.h"
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include <cmath>

using text::FormatG;
using text::LeadingNumber;

namespace {

// A number as the program stores it: at the precision of its written form.
QVariant StoredNumber(double value)
{
    return FormatG(value).toDouble();
}

QVariant StoredNumber(const QString& cell)
{
    return StoredNumber(LeadingNumber(cell));
}

// A cell holds a number a sale may take: not infinity, not-a-number or the out-of-range mark,
// and within the limit.
bool IsFiniteCell(const QString& cell)
{
    bool ok = false;
    const double whole = cell.trimmed().toDouble(&ok);
    return (!ok || std::isfinite(whole)) && cell.trimmed() != text::OutOfRangeText() &&
           text::WithinLimit(LeadingNumber(cell));
}

// A sale's save on a ledger server, connection and commit included, is over within this time: the
// cashier waits seconds at most, then is told, and the sale stays on screen.
constexpr int kServerSaveMs = 5000;

const QString kSaveUnsure = QStringLiteral("上一次保存时数据库服务器没有回答，还不能确定那张小票是否已经保存。\n请等数"
                                           "据库服务器恢复后再保存，以免同一张小票保存两次。");

} // namespace

bool CSaleDialog::SaleNumbersAreFinite()
{
    if (!text::WithinLimit(m_totalQuantity) || !text::WithinLimit(m_totalAmount) ||
        !text::WithinLimit(m_totalDiscounted))
        return false;
    if (!ReceivedFen()) {
        m_ui->received->setFocus();
        return false;
    }
    CSortListCtrl* list = Lines();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        for (const int column : {2, 3, 4, 6}) {
            if (!IsFiniteCell(list->GetItemText(i, column)))
                return false;
        }
    }
    return true;
}

void CSaleDialog::SaveSale()
{
    if (StageSale())
        CommitSale();
}

bool CSaleDialog::StageSale(const std::function<void()>& numbered)
{
    // A save whose commit went unanswered may have been stored after all: it is asked first, and
    // a sale that was stored is not stored again.
    switch (m_records.ResolvePendingCommit()) {
    case db::PendingCommit::Committed:
        m_receiptNo = m_unsureReceiptNo;
        m_unsureReceiptNo.clear();
        return false;
    case db::PendingCommit::Unknown:
        throw CDBException(kSaveUnsure);
    default:
        m_unsureReceiptNo.clear();
        break;
    }
    m_stagedShownNo = m_receiptNo;
    m_stagedShownCounter = m_shownCounter;
    const QString time = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", m_saleTime.date().year(),
                                           m_saleTime.date().month(), m_saleTime.date().day(), m_saleTime.time().hour(),
                                           m_saleTime.time().minute(), m_saleTime.time().second());
    // A sale is stored whole or not at all, together with the counter row that numbers it: a sale
    // stored without its number would hand that number to the next sale as well.
    m_records.BeginTrans();
    try {
        // The number first, inside the group: two tills saving at once never store one number twice.
        NumberTheSale();
        if (numbered)
            numbered();
        const QString no = m_receiptNo;
        m_records.ExecuteSQL(
            QStringLiteral("insert into POS_RECORD ([NO],[date],[money],[saler],[number],[standby1],[standby2],"
                           "[standby3],[standby4]) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {no, time, StoredNumber(m_totalDiscounted), m_cashier, StoredNumber(m_totalQuantity), m_remark,
             m_customerOn ? m_customer : QString(), m_phoneOn ? m_phone : QString(),
             m_paymentOn ? m_payment : QString()});
        CSortListCtrl* list = Lines();
        for (int i = 0; i < list->GetItemCount(); ++i) {
            m_records.ExecuteSQL(QStringLiteral("insert into POS_RECORD_DETAIL ([NO],[name],[num],[price],[money],"
                                                "[standby1]) values (?, ?, ?, ?, ?, ?)"),
                                 {no, list->GetItemText(i, 1), StoredNumber(list->GetItemText(i, 2)),
                                  StoredNumber(list->GetItemText(i, 3)), StoredNumber(list->GetItemText(i, 4)),
                                  StoredNumber(list->GetItemText(i, 6))});
        }
    } catch (...) {
        AbandonStaged();
        throw;
    }
    return true;
}

void CSaleDialog::AbandonStaged()
{
    m_receiptNo = m_stagedShownNo;
    m_shownCounter = m_stagedShownCounter;
    m_records.Rollback();
}

void CSaleDialog::CommitSale()
{
    try {
        m_records.CommitTrans();
    } catch (...) {
        // The sale stays on screen with the number it showed; the number it drew is kept in case
        // its commit reached the server after all.
        m_unsureReceiptNo = m_receiptNo;
        AbandonStaged();
        throw;
    }
}

void CSaleDialog::ShowNextReceiptNumber()
{
    // The sale is stored: a server that stops answering now must not leave it on screen to be
    // stored again, so the next number is then the one after this sale's.
    try {
        db::ServerActionDeadline deadline(kServerSaveMs);
        ShowReceiptNumber();
    } catch (const CDBException&) {
        const QString next = ReceiptCounterText(QString::number(m_shownCounter.toLongLong() + 1));
        m_receiptNo = Settings().receiptPrefix + next;
        m_shownCounter = next;
        UpdateData(false);
    }
}

void CSaleDialog::NumberTheSaleAlone()
{
    StageNumber();
    CommitSale();
}

void CSaleDialog::StageNumber(const std::function<void()>& numbered)
{
    m_stagedShownNo = m_receiptNo;
    m_stagedShownCounter = m_shownCounter;
    m_records.BeginTrans();
    try {
        NumberTheSale();
        if (numbered)
            numbered();
    } catch (...) {
        AbandonStaged();
        throw;
    }
}

SaleReceiptInput CSaleDialog::ReceiptInput()
{
    SaleReceiptInput in;
    in.receiptNo = m_receiptNo;
    in.saleTime = m_saleTime;
    in.quantityTotal = m_totalQuantity;
    in.amountTotal = m_totalAmount;
    in.discountedTotal = m_totalDiscounted;
    in.received = text::FieldNumberText(m_received).value_or(m_received);
    in.change = m_change;
    in.cashier = m_cashier;
    in.remark = m_remark;
    in.customer = m_customer;
    in.phone = m_phone;
    in.payment = m_payment;
    CSortListCtrl* list = Lines();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        in.lines.append(SaleReceiptLine{list->GetItemText(i, 1), list->GetItemText(i, 2), list->GetItemText(i, 3),
                                        list->GetItemText(i, 4), list->GetItemText(i, 6)});
    }
    return in;
}

QString CSaleDialog::ShopName()
{
    return GetDlgItemText(IDC_SHOP_NAME);
}

ReceiptSwitches CSaleDialog::Switches()
{
    ReceiptSwitches s;
    // What is charged is printed whenever it differs from the amount, even with the box cleared
    // after discounted lines.
    s.discount = IsDlgButtonChecked(IDC_DISCOUNT_ON) || ChargedTotalDiffers(Receipt());
    s.customer = IsDlgButtonChecked(IDC_CUSTOMER_ON);
    s.phone = IsDlgButtonChecked(IDC_PHONE_ON);
    s.received = IsDlgButtonChecked(IDC_RECEIVED_ON);
    s.payment = IsDlgButtonChecked(IDC_PAYMENT_ON);
    return s;
}

bool CSaleDialog::CanCompleteSale()
{
    // A ledger on a server that was away when the connection was last opened is tried again, so
    // the till goes on once the server is back.
    if (m_initialised && m_settings.IsOpen() && !m_records.IsOpen())
        data::OpenRecords(m_records);
    if (m_initialised && m_records.IsOpen() && m_settings.IsOpen())
        return true;
    const QString why = m_records.OpenError();
    ShowMessageBox(this, why.isEmpty() ? data::kCannotOpenDatabase
                                       : data::kCannotOpenDatabase + QLatin1Char('\n') + db::ExplainEngineError(why));
    return false;
}

void CSaleDialog::OnPrint()
{
    if (Lines()->GetItemCount() == 0) {
        AfxMessageBox(QStringLiteral("当前无记录可打印！请先按“添加（Enter）”按钮添加商品记录！"));
        return;
    }
    std::unique_ptr<EscPosReceiptJob> first;
    bool openDrawer = false;
    {
        db::ServerActionDeadline deadline(kServerSaveMs);
        if (!CanCompleteSale())
            return;
        UpdateData(true);
        if (!SaleNumbersAreFinite()) {
            ShowMessageBox(this, kSaleOutOfRange, QString(), MB_OK | MB_ICONWARNING);
            return;
        }
        openDrawer = SaleOpensDrawer();
        // The sale is numbered (and stored, when that is on) before it goes to paper: a till that
        // stops while printing leaves no number behind for the next sale to take again. A thermal
        // printer is asked and the receipt drawn while the sale commits; it prints once stored.
        // The receipt is drawn from the number on, while the lines are stored.
        auto startReceipt = [&] {
            BuildFromSale(ReceiptInput(), LookFrom(Settings()));
            first = StartSaleReceipt(*this, openDrawer);
        };
        const bool staged = Settings().saveOnPrint ? StageSale(startReceipt) : (StageNumber(startReceipt), true);
        if (staged)
            CommitSale();
        else
            startReceipt();
    }
    // A failed print has shown its own message; the sale is numbered and cleared all the same.
    PrintSaleReceipts(*this, openDrawer, std::move(first));
    m_remark = m_defaultRemark;
    UpdateData(false);
    if (m_paymentOn) {
        settings::Write(m_settings, {{settings::kLastPaymentMethod, m_payment}});
    }
    ShowNextReceiptNumber();
    ClearAfterSale();
}

void CSaleDialog::OnSaveOnly()
{
    if (Lines()->GetItemCount() == 0) {
        AfxMessageBox(QStringLiteral("当前无记录可保存！请先按“添加（Enter）”按钮添加商品记录！"));
        return;
    }
    {
        db::ServerActionDeadline deadline(kServerSaveMs);
        if (!CanCompleteSale())
            return;
        UpdateData(true);
        if (!SaleNumbersAreFinite()) {
            ShowMessageBox(this, kSaleOutOfRange, QString(), MB_OK | MB_ICONWARNING);
            return;
        }
        SaveSale();
    }
    // The change is given from the drawer also when no receipt is printed.
    if (EscPosPrinter printer; SaleOpensDrawer() && DrawerPrinter(&printer))
        PulseEscPosDrawer(this, printer);
    ShowNextReceiptNumber();
    ClearAfterSale();
}
