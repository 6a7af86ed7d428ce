/*
 * Edits the stored thermal printers through a single form. OnInitDialog loads them into
 * m_settings, FillNames lists their names and ShowPrinter spreads one of them over the fields; on
 * OK, ReadPrinter goes the other way and checks what was typed. Saving and removing both change a
 * copy, store it and take it over as m_settings only when the store succeeds, so a failed store
 * leaves the dialog's list as it was.
 */
#include "receipt/EscPosDialog.h"
#include "ui_EscPosDialog.h"

#include "platform/print/Printers.h"
#include "receipt/DrawerLogDialog.h"

namespace {

const QString kNotice = QStringLiteral("注意");

// Any count other than the two preset ones gives 2, the entry for which the dots are typed by
// hand.
int WidthIndex(int dots)
{
    return dots == kDots58mm ? 0 : dots == kDots80mm ? 1 : 2;
}

// A whole number typed in an edit, within its bounds; false for anything else.
bool WholeNumber(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // toInt clears ok for empty text, stray letters and overflow, so "203x" is refused just like a
    // number out of bounds, and *value is left untouched.
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

} // namespace

CEscPosDialog::CEscPosDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::EscPosDialog>();
    m_ui->setupUi(this);
    // activated comes only from the user's choice, not from setCurrentIndex. FillNames can
    // therefore rebuild the list without overwriting the fields, and code that selects a printer
    // itself must also call ShowPrinter.
    connect(m_ui->name, &QComboBox::activated, this,
            [this](int index) { RunCommand(this, [this, index] { OnNameChosen(index); }); });
    connect(m_ui->width, &QComboBox::currentIndexChanged, this,
            [this](int index) { RunCommand(this, [this, index] { OnWidthChosen(index); }); });
}

CEscPosDialog::~CEscPosDialog() = default;

bool CEscPosDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_settings = LoadEscPosSettings();
    FillNames(QString());
    if (!m_settings.printers.isEmpty()) {
        m_ui->name->setCurrentIndex(0);
        ShowPrinter(m_settings.printers.first());
    } else {
        ShowPrinter(EscPosPrinter{});
        m_ui->name->setEditText(QString());
    }
    return true;
}

// Rebuilds the list and selects the given name, matching case as OnOK does. A name not in the list
// gives -1, which leaves nothing selected, and the name is then put in the edit as plain text.
void CEscPosDialog::FillNames(const QString& select)
{
    m_ui->name->clear();
    for (const EscPosPrinter& p : m_settings.printers)
        m_ui->name->addItem(p.name);
    const int at = m_ui->name->findText(select, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    m_ui->name->setCurrentIndex(at);
    if (at < 0)
        m_ui->name->setEditText(select);
}

void CEscPosDialog::ShowPrinter(const EscPosPrinter& p)
{
    m_ui->connection->setCurrentIndex(static_cast<int>(p.connection));
    m_ui->address->setText(p.address);
    m_ui->width->setCurrentIndex(WidthIndex(p.dots));
    // Set here as well as in OnWidthChosen, because currentIndexChanged is silent when the index
    // stays the same: going from one printer with hand-typed dots to another keeps index 2, and
    // the first one's number would remain.
    m_ui->dots->setText(QString::number(p.dots));
    m_ui->dots->setEnabled(WidthIndex(p.dots) == 2);
    m_ui->dpi->setText(QString::number(p.dpi));
    m_ui->cut->setCurrentIndex(static_cast<int>(p.cut));
    m_ui->pin->setCurrentIndex(p.drawerPin == 5 ? 1 : 0);
}

void CEscPosDialog::OnNameChosen(int index)
{
    if (index >= 0 && index < m_settings.printers.size())
        ShowPrinter(m_settings.printers.at(index));
}

void CEscPosDialog::OnWidthChosen(int index)
{
    if (index == 0)
        m_ui->dots->setText(QString::number(kDots58mm));
    else if (index == 1)
        m_ui->dots->setText(QString::number(kDots80mm));
    m_ui->dots->setEnabled(index == 2);
}

bool CEscPosDialog::OnCommand(int id)
{
    switch (id) {
    case IDC_REMOVE:
        OnRemove();
        return true;
    case IDC_DRAWER_LOG: {
        CDrawerLogDialog log(this);
        log.DoModal();
        return true;
    }
    default:
        return CDialog::OnCommand(id);
    }
}

// Fills *p field by field and stops at the first one refused, so after false it is only partly
// filled and must be discarded.
bool CEscPosDialog::ReadPrinter(EscPosPrinter* p)
{
    const auto refuse = [this](const QString& text) {
        ShowMessageBox(this, text, kNotice, MB_OK | MB_ICONWARNING);
        return false;
    };
    p->name = m_ui->name->currentText().trimmed();
    if (p->name.isEmpty())
        return refuse(QStringLiteral("打印机名称不能为空！"));
    if (print::FindQueue(p->name, nullptr))
        return refuse(QStringLiteral("已有同名的打印队列，请给热敏打印机另起一个名称！"));
    // The combo's entries must stand in the order of the enum's values, as ShowPrinter casts the
    // other way. No selection is -1, which max turns into the first entry.
    p->connection = static_cast<escpos::Connection>(std::max(0, m_ui->connection->currentIndex()));
    p->address = m_ui->address->text().trimmed();
    switch (p->connection) {
    case escpos::Connection::Network: {
        QString host;
        int port = 0;
        if (!escpos::ParseNetworkAddress(p->address, &host, &port))
            return refuse(QStringLiteral("网络地址应写成“主机:端口”，例如 192.168.1.100:9100。"));
        break;
    }
    case escpos::Connection::Device:
        if (!p->address.startsWith(QLatin1String("/dev/")) || p->address.contains(QLatin1String("/../")))
            return refuse(QStringLiteral("USB打印设备应为 /dev/usb/lp0 这样的设备文件。"));
        break;
    case escpos::Connection::CupsQueue:
        if (!print::FindQueue(p->address, nullptr))
            return refuse(QStringLiteral("没有名为“%1”的打印队列。").arg(p->address));
        break;
    }
    const int width = m_ui->width->currentIndex();
    if (width == 0) {
        p->dots = kDots58mm;
    } else if (width == 1) {
        p->dots = kDots80mm;
    } else if (!WholeNumber(m_ui->dots->text(), kMinDots, kMaxDots, &p->dots)) {
        return refuse(QStringLiteral("点数应为 %1 到 %2 之间的整数！").arg(kMinDots).arg(kMaxDots));
    }
    if (!WholeNumber(m_ui->dpi->text(), kMinDpi, kMaxDpi, &p->dpi))
        return refuse(QStringLiteral("分辨率应为 %1 到 %2 之间的整数！").arg(kMinDpi).arg(kMaxDpi));
    p->cut = static_cast<escpos::Cut>(std::max(0, m_ui->cut->currentIndex()));
    p->drawerPin = m_ui->pin->currentIndex() == 1 ? 5 : 2;
    return true;
}

void CEscPosDialog::OnOK()
{
    EscPosPrinter p;
    if (!ReadPrinter(&p))
        return;
    // The name is the key: a known name replaces that printer, while a changed one adds a new
    // printer and leaves the old entry in place.
    EscPosSettings changed = m_settings;
    bool replaced = false;
    for (EscPosPrinter& old : changed.printers) {
        if (old.name == p.name) {
            old = p;
            replaced = true;
        }
    }
    if (!replaced)
        changed.printers.append(p);
    QString reason;
    if (!StoreEscPosSettings(changed, &reason)) {
        ShowMessageBox(this, QStringLiteral("热敏打印机没能保存：") + EscPosSettingsFile(), kNotice,
                       MB_OK | MB_ICONWARNING);
        return;
    }
    m_settings = changed;
    // The dialog stays open after saving, so the list is rebuilt to include a new name and keep it
    // selected.
    FillNames(p.name);
    ShowMessageBox(this, QStringLiteral("热敏打印机保存成功！"), QStringLiteral("提示"), MB_ICONINFORMATION);
}

void CEscPosDialog::OnRemove()
{
    // The name is taken from the edit, so it may be typed as well as chosen, but it must belong to
    // a stored printer.
    const QString name = m_ui->name->currentText().trimmed();
    if (!m_settings.Find(name)) {
        ShowMessageBox(this, QStringLiteral("请选择需要删除的热敏打印机!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    if (ShowMessageBox(this, QStringLiteral("确定要删除<") + name + QStringLiteral(">吗?"), QStringLiteral("确认"),
                       MB_OKCANCEL) != IDOK)
        return;
    EscPosSettings changed = m_settings;
    changed.printers.removeIf([&](const EscPosPrinter& p) { return p.name == name; });
    if (!StoreEscPosSettings(changed)) {
        ShowMessageBox(this, QStringLiteral("热敏打印机没能保存：") + EscPosSettingsFile(), kNotice,
                       MB_OK | MB_ICONWARNING);
        return;
    }
    m_settings = changed;
    FillNames(QString());
    // FillNames has left nothing selected, so the first remaining printer is selected and its
    // fields shown explicitly.
    if (!m_settings.printers.isEmpty()) {
        m_ui->name->setCurrentIndex(0);
        ShowPrinter(m_settings.printers.first());
    }
}
