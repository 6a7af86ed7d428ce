/*
 * Lets the user choose the current printer and an optional second one from a single list that
 * joins the spooler's printers with the ESC/POS printers from their own settings. FillPrinters
 * builds that list for both boxes, when the dialog opens and again after the thermal-printer
 * dialog closes. The choices reach the settings only in OnOK.
 */
#include "receipt/PrinterDialog.h"
#include "ui_PrinterDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "platform/db/Database.h"
#include "platform/print/Printers.h"
#include "platform/text/Text.h"
#include "receipt/EscPosDialog.h"
#include "receipt/EscPosPrinters.h"

#include <algorithm>

namespace {

// The remembered printer, else the default printer, else no entry.
void Preselect(QComboBox* box, const QString& remembered, const QString& defaultPrinter)
{
    // MatchFixedString alone ignores case in Qt; the second flag makes the match exact. An index
    // of -1, when neither name is found, leaves the box without a selection.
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
        // A name known to both sources is listed once.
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
        // Only the box's enabled state changes here; the switch itself is stored by OnOK.
        m_ui->second->setEnabled(IsDlgButtonChecked(IDC_SECOND_ON));
        return true;
    }
    if (id == IDC_THERMAL) {
        // The choices are read before the refill clears the boxes, so selections not yet saved
        // survive. A printer that has left the list gives way to the default printer.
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
    using namespace settings;
    // The printers are taken for this run even when they cannot be stored.
    const bool stored = Store(this, {{kPrinterName, m_ui->first->currentText(), Cache::BeforeSave},
                                     {kSecondPrinterName, m_ui->second->currentText(), Cache::BeforeSave},
                                     {kSecondPrinterOn, IsDlgButtonChecked(IDC_SECOND_ON) != 0}});
    if (!stored)
        return;
    // The base OnOK is not called on either path, so the dialog stays open after saving.
    ShowMessageBox(this, QStringLiteral("打印机保存成功！"), QStringLiteral("提示"), MB_ICONINFORMATION);
}
