// A barcode scanner at the product box: a code scanned adds its product at once.
#include "sale/SaleDialog.h"
#include "ui_SaleDialog.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

bool CSaleDialog::FeedScanner(QObject* watched, QEvent* event)
{
    // Keys and commits come to the box, which hands them to its edit, or to the edit itself.
    if (watched != m_ui->product && watched != m_ui->product->lineEdit())
        return false;
    if (!m_keyClock.isValid())
        m_keyClock.start();
    // The time since the key before: by the keyboard's own time stamps when both keys carry one
    // (the window system's), so keys that waited while the window was busy keep their pace;
    // otherwise (input-method commits) by the time the box waited for this one, leaving out the
    // time it spent on the key before.
    const qint64 arrived = m_keyClock.elapsed();
    m_scanClock += std::max<qint64>(0, arrived - m_scanHandledAt);
    m_scanHandledAt = arrived;
    const quint64 stamp = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->timestamp() : 0;
    const qint64 gap =
        stamp && m_scanLastStamp ? static_cast<qint64>(stamp - m_scanLastStamp) : m_scanClock - m_scanLastClock;
    m_scanLastStamp = stamp;
    m_scanLastClock = m_scanClock;
    if (event->type() == QEvent::InputMethod) {
        // With an input method on, the scanner's keys may come as commits of one character each.
        const auto* im = static_cast<QInputMethodEvent*>(event);
        if (im->preeditString().isEmpty() && im->commitString().size() == 1)
            m_scan.Character(im->commitString().at(0), gap);
        else if (!im->preeditString().isEmpty() || !im->commitString().isEmpty())
            m_scan.Break();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const QString code = m_scan.Enter(gap);
        if (code.isEmpty())
            return false;
        RunCommand(this, [&] { AddScannedProduct(code); });
        return true;
    }
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        m_scan.Break();
        return false;
    }
    const QString text = key->text();
    if (text.size() == 1 && text.at(0).isPrint())
        m_scan.Character(text.at(0), gap);
    else if (key->key() != Qt::Key_Shift)
        m_scan.Break();
    return false;
}

void CSaleDialog::AddScannedProduct(const QString& code)
{
    // The product whose code (the text before the first "-") is the scanned code, exactly: a
    // longer code that begins with it is another product.
    QString items;
    QString price;
    CRecordset rs(&m_settings);
    rs.Open(CRecordset::forwardOnly, QStringLiteral("select [items], [price] from PRODUCT_NAME where [items] like ?"),
            {code + QLatin1Char('%')});
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const QString candidate = rs.Field(QStringLiteral("items"));
        if (candidate.section(QLatin1Char('-'), 0, 0) == code) {
            items = candidate;
            price = rs.Field(QStringLiteral("price"));
            break;
        }
    }
    rs.Close();
    if (items.isEmpty()) {
        // Nothing is added, and the code is not remembered as a product.
        m_productName.clear();
        SetDlgItemText(IDC_PRODUCT, QString());
        ShowMessageBox(
            this,
            QStringLiteral("没有条码为 %1 的商品，这次扫描没有添加商品。\n请检查条码，或先在商品名列表中添加这个商品。")
                .arg(code),
            QString(), MB_OK | MB_ICONWARNING);
        m_ui->product->setFocus();
        return;
    }
    UpdateData(true);
    m_productName = items;
    m_quantity = QStringLiteral("1");
    m_price = price;
    UpdateData(false);
    // The amount from this quantity and price, whatever the fields held before.
    OnPriceChanged();
    OnOK();
}
