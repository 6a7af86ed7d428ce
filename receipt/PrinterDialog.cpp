#include "receipt/PrinterDialog.h"
#include "ui_PrinterDialog.h"

#include "app/AppSettings.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "platform/text/Text.h"
#include "receipt/EscPosDialog.h"
#include "receipt/EscPosPrinters.h"
#include "receipt/SettingsStore.h"

#include <algorithm>

namespace {

// The remembered printer, else the default printer, else no entry.
void Preselect(QComboBox* box, const QString& remembered, const QString& defaultPrinter)
{
    int at = remembered.isEmpty() ? -1 : box->findText(remembered, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (at < 0 && !defaultPrinter.isEmpty())
        at = box->findText(defaultPrinter, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    box->setCurrentIndex(at);
}

} // namespace

CPrinterDialog::CPrinterDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PrinterDialog>();
    m_ui->setupUi(this);
}

CPrinterDialog::~CPrinterDialog() = default;

bool CPrinterDialog::OnInitDialog()
{
    const AppSettings& s = Settings();
    CheckDlgButton(IDC_SECOND_ON, s.secondPrinterOn);
    m_ui->second->setEnabled(s.secondPrinterOn);

    FillPrinters(s.printerName, s.secondPrinterName);
    return true;
}

void CPrinterDialog::FillPrinters(const QString& first, const QString& second)
{
    QStringList names = print::PrinterNames();
    const QString defaultPrinter = print::DefaultPrinterName();
    // The thermal printers the till drives itself are chosen like the spooler's.
    for (const EscPosPrinter& p : LoadEscPosSettings().printers) {
        if (!names.contains(p.name))
            names << p.name;
    }
    text::SortGbk(names);
    for (QComboBox* box : {m_ui->first, m_ui->second}) {
        box->clear();
        box->addItems(names);
    }
    Preselect(m_ui->first, first, defaultPrinter);
    Preselect(m_ui->second, second, defaultPrinter);
}

bool CPrinterDialog::OnCommand(int id)
{
    if (id == IDC_SECOND_ON) {
        m_ui->second->setEnabled(IsDlgButtonChecked(IDC_SECOND_ON));
        return true;
    }
    if (id == IDC_THERMAL) {
        const QString first = m_ui->first->currentText();
        const QString second = m_ui->second->currentText();
        CEscPosDialog thermal(this);
        thermal.DoModal();
        FillPrinters(first, second);
        return true;
    }
    return CDialog::OnCommand(id);
}

void CPrinterDialog::OnOK()
{
    AppSettings& s = Settings();
    const bool secondOn = IsDlgButtonChecked(IDC_SECOND_ON);
    s.printerName = m_ui->first->currentText();
    s.secondPrinterName = m_ui->second->currentText();
    const bool stored = StoreSettings(this, [&](CDatabase& database) {
        database.ExecuteSQL(QStringLiteral("update INFO set [set4]=? where [id]='1'"), {s.printerName});
        database.ExecuteSQL(QStringLiteral("update USER_SET set [set5]=?, [set6]=? where [directLogin]=6"),
                            {s.secondPrinterName, secondOn ? QStringLiteral("1") : QStringLiteral("0")});
    });
    if (!stored)
        return;
    s.secondPrinterOn = secondOn;
    ShowMessageBox(this, QStringLiteral("打印机保存成功！"), QStringLiteral("提示"), MB_ICONINFORMATION);
}
