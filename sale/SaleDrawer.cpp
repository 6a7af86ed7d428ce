// The cash drawer on the receipt printer: opened for a sale paid by a method that opens it, and by
// an administrator without a sale.
#include "app/Powers.h"
#include "platform/window/MessageBox.h"
#include "receipt/EscPosJob.h"
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include <QLabel>

bool CSaleDialog::SaleOpensDrawer()
{
    // The method in the box is how the customer paid, whether or not the receipt shows it.
    return LoadEscPosSettings().OpensDrawer(m_payment.trimmed());
}

void CSaleDialog::OnOpenDrawer()
{
    // Asked again here: the button is not the only way to a command.
    if (!IsAdministrator()) {
        ShowMessageBox(this, QStringLiteral("只有管理员才能打开钱箱！"), QStringLiteral("注意"),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    EscPosPrinter printer;
    if (!DrawerPrinter(&printer)) {
        ShowMessageBox(this, QStringLiteral("当前打印机不是热敏（ESC/POS）打印机，无法打开钱箱。"),
                       QStringLiteral("注意"), MB_OK | MB_ICONWARNING);
        return;
    }
    DrawerLog log;
    if (!log.IsOpen()) {
        ShowMessageBox(this, QStringLiteral("开箱记录无法写入，钱箱没有打开：") + DrawerLogFile(),
                       QStringLiteral("注意"), MB_OK | MB_ICONWARNING);
        return;
    }
    if (!PulseEscPosDrawer(this, printer))
        return;
    if (!log.Append(DrawerOpening{QDateTime::currentDateTime(), Settings().currentUserName})) {
        ShowMessageBox(this, QStringLiteral("钱箱已打开，但开箱记录没能写入：") + DrawerLogFile(),
                       QStringLiteral("注意"), MB_OK | MB_ICONWARNING);
    }
}

void CSaleDialog::ShowPrintState(const QString& text)
{
    QLabel* hint = m_ui->hint;
    if (!text.isEmpty()) {
        if (m_hintText.isEmpty())
            m_hintText = hint->text();
        hint->setText(text);
    } else if (!m_hintText.isEmpty()) {
        hint->setText(m_hintText);
        m_hintText.clear();
    }
    // Shown now: the wait that follows paints only what changes.
    hint->repaint();
}
