// Receipt number, customer, phone, payment, cashier, time and the received amount.
#include "admin/CustomerDialog.h"
#include "admin/PaymentDialog.h"
#include "app/SettingsStore.h"
#include "controls/AutoComboBox.h"
#include "controls/SortListCtrl.h"
#include "platform/text/Money.h"
#include "platform/text/Text.h"
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include <QLineEdit>

QString ReceiptCounterText(const QString& highestId)
{
    if (highestId.isNull())
        return QStringLiteral("0000000");
    return QString::asprintf("%.7lld", highestId.toLongLong());
}

void CSaleDialog::ShowReceiptNumber()
{
    // Only the highest counter row counts; a ledger of many years holds one row per sale, so it
    // is not read whole after every sale.
    CRecordset rs(&m_records);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select max([id]) as [id] from AUTO_NUM"));
    const QString highest = rs.IsEOF() ? QString() : rs.Field(QStringLiteral("id"));
    const QString counter = ReceiptCounterText(highest.isEmpty() ? QString() : highest);
    m_shownCounter = counter;
    m_receiptNo = Settings().receiptPrefix + counter;
    UpdateData(false);
}

void CSaleDialog::TakeReceiptNumber()
{
    // The next counter row is the highest one plus one, drawn inside the sale's own group while
    // this till holds the counter: a sale rolled back, or lost with a server that crashed, gives
    // its number back, and no two tills draw the same one. A server's own sequence would do
    // neither: it hands out numbers that a rollback or a crash never returns.
    m_records.HoldTableUntilCommit(QStringLiteral("AUTO_NUM"));
    m_records.ExecuteSQL(
        QStringLiteral("insert into AUTO_NUM ([id], [num]) select coalesce(max([id]), 0) + 1, '1' from AUTO_NUM"));
}

void CSaleDialog::NumberTheSale()
{
    TakeReceiptNumber();
    // The sale's number is the counter left before its own row: with one till that is the number
    // shown, with several it is the one this till actually drew.
    CRecordset rs(&m_records);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select max([id]) as [id] from AUTO_NUM"));
    const qint64 drawn = rs.IsEOF() ? 0 : rs.Field(QStringLiteral("id")).toLongLong();
    rs.Close();
    const QString taken = ReceiptCounterText(QString::number(drawn - 1));
    if (!m_shownCounter.isEmpty() && m_receiptNo.endsWith(m_shownCounter))
        m_receiptNo = m_receiptNo.left(m_receiptNo.size() - m_shownCounter.size()) + taken;
    m_shownCounter = taken;
}

void CSaleDialog::FillCustomerLists()
{
    QStringList customers;
    QStringList phones;
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from SALER"));
    for (; !rs.IsEOF(); rs.MoveNext()) {
        customers << rs.Field(QStringLiteral("items"));
        phones << rs.Field(QStringLiteral("standby"));
    }
    RefillKeepingText(m_ui->customer, customers, false);
    RefillKeepingText(m_ui->phone, phones, false);
}

void CSaleDialog::FillPaymentList()
{
    QStringList methods;
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from AUTO_NUM"));
    for (; !rs.IsEOF(); rs.MoveNext())
        methods << rs.Field(QStringLiteral("standby1"));
    rs.Close();
    if (methods.size() == 1 && methods.first().isEmpty()) {
        m_settings.ExecuteSQL(
            QStringLiteral("update AUTO_NUM set [standby1] = '%1' where [num] = '1'").arg(QStringLiteral("现金")));
        methods = QStringList{QStringLiteral("现金")};
    }
    RefillKeepingText(m_ui->payment, methods, false);
}

void CSaleDialog::FillCashierList()
{
    QStringList names;
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER"));
    for (; !rs.IsEOF(); rs.MoveNext())
        names << rs.Field(QStringLiteral("name"));
    RefillKeepingText(m_ui->cashier, names, true);
}

void CSaleDialog::OnSwitch(int id)
{
    UpdateData(true);
    switch (id) {
    case IDC_CUSTOMER_ON:
        m_ui->customer->setEnabled(m_customerOn);
        settings::Write(m_settings, {{settings::kCustomerOn, m_customerOn != 0}});
        break;
    case IDC_PHONE_ON:
        m_ui->phone->setEnabled(m_phoneOn);
        settings::Write(m_settings, {{settings::kPhoneFieldOn, m_phoneOn != 0}});
        break;
    case IDC_PAYMENT_ON:
        m_ui->payment->setEnabled(m_paymentOn);
        settings::Write(m_settings, {{settings::kPaymentFieldOn, m_paymentOn != 0}});
        break;
    case IDC_RECEIVED_ON:
        settings::Write(m_settings, {{settings::kReceivedOn, m_receivedOn != 0}});
        break;
    default:
        break;
    }
}

void CSaleDialog::OnEditTime()
{
    m_ui->saleTime->setEnabled(m_ui->editTime->isChecked());
}

void CSaleDialog::OnCustomerChanged(const QString& name)
{
    UpdateData(true);
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from SALER where [items] = ?"), {name});
    if (!rs.IsEOF()) {
        m_phone = rs.Field(QStringLiteral("standby"));
        SetDlgItemText(IDC_PHONE, m_phone);
    }
}

void CSaleDialog::OnPhoneChanged(const QString& phone)
{
    UpdateData(true);
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select * from SALER where [standby] = ?"), {phone});
    if (!rs.IsEOF()) {
        m_customer = rs.Field(QStringLiteral("items"));
        SetDlgItemText(IDC_CUSTOMER, m_customer);
    }
}

void CSaleDialog::OnSetCustomer()
{
    CCustomerDialog dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    FillCustomerLists();
    m_customer = dialog.m_customerName;
    SetDlgItemText(IDC_CUSTOMER, m_customer);
}

void CSaleDialog::OnSetPayment()
{
    CPaymentDialog dialog(this);
    dialog.DoModal();
    FillPaymentList();
}

std::optional<qint64> CSaleDialog::ReceivedFen() const
{
    // Read as it shows ("1,000" is a thousand); a text that is no number is no payment.
    const std::optional<QString> plain = text::FieldNumberText(m_received);
    if (!plain)
        return std::nullopt;
    return text::TextToFen(*plain);
}

void CSaleDialog::OnReceivedChanged()
{
    UpdateData(true);
    // In whole fen: an exact payment of any total gives 0, never a binary leftover. A received
    // amount that cannot be a payment shows as such and is refused when the sale is completed.
    const std::optional<qint64> received = ReceivedFen();
    const std::optional<qint64> total = text::ToFen(m_totalDiscounted);
    m_change = received && total ? text::FormatFen(*received - *total) : text::OutOfRangeText();
    SetDlgItemText(IDC_CHANGE, m_change);
}
