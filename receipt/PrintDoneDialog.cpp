/*
 * Shows a message with the style's information icon and a check box. Each click on the box writes
 * the showPrintDone setting at once, and PrintReceipt reads that setting before it opens this
 * notice.
 */
#include "receipt/PrintDoneDialog.h"
#include "ui_PrintDoneDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QStyle>

CPrintDoneDialog::CPrintDoneDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PrintDoneDialog>();
    m_ui->setupUi(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_ui->icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(size, size));
}

CPrintDoneDialog::~CPrintDoneDialog() = default;

bool CPrintDoneDialog::OnInitDialog()
{
    setWindowTitle(QStringLiteral("恭喜"));
    CheckDlgButton(IDC_NO_MORE_NOTICE, false);
    return CDialog::OnInitDialog();
}

bool CPrintDoneDialog::OnCommand(int id)
{
    if (id == IDC_NO_MORE_NOTICE) {
        OnNoMoreNotice();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CPrintDoneDialog::OnNoMoreNotice()
{
    // The box says the opposite of the setting: ticked stores false, cleared again stores true.
    // BeforeSave updates the settings in memory ahead of the save.
    const bool on = !IsDlgButtonChecked(IDC_NO_MORE_NOTICE);
    settings::Store(this, {{settings::kShowPrintDone, on, settings::Cache::BeforeSave}});
}
