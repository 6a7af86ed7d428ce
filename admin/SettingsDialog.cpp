/*
 * Builds the tabs of the settings window when it is initialised and closes the window on Esc. The
 * pages are created and owned here; the tab control gets plain pointers to them and is told to
 * create them once all tabs are added.
 */
#include "admin/SettingsDialog.h"
#include "ui_SettingsDialog.h"

#include "admin/ProductPage.h"
#include "admin/UserPage.h"
#include "app/Powers.h"
#include "controls/SkinTabCtrl.h"
#include "receipt/PrintInfoPage.h"

#include <QKeyEvent>

namespace {

// The tab titles, trailing blanks and all.
const QString kPrintInfoTitle = QStringLiteral("设置打印信息     ");
const QString kProductTitle = QStringLiteral("设置常用商品名      ");
const QString kUserTitle = QStringLiteral("设置用户(收银员)     ");

} // namespace

CSettingsDialog::CSettingsDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::SettingsDialog>();
    m_ui->setupUi(this);
}

CSettingsDialog::~CSettingsDialog() = default;

CSkinTabCtrl* CSettingsDialog::Tabs() const
{
    return m_ui->tabs;
}

bool CSettingsDialog::OnInitDialog()
{
    CSkinTabCtrl* tabs = m_ui->tabs;
    // Pages are made only while there are none, so a repeated initialisation keeps the existing
    // ones.
    if (tabs->GetPageCount() == 0) {
        // Tabs follow the order of the AddPage calls, so for other users the product page comes
        // first.
        if (IsAdministrator()) {
            m_printInfoPage = std::make_unique<CPrintInfoPage>();
            tabs->AddPage(kPrintInfoTitle, m_printInfoPage.get(), CPrintInfoPage::IDD);
        }
        m_productPage = std::make_unique<CProductPage>();
        m_userPage = std::make_unique<CUserPage>();
        tabs->AddPage(kProductTitle, m_productPage.get(), CProductPage::IDD);
        tabs->AddPage(kUserTitle, m_userPage.get(), CUserPage::IDD);
        tabs->CreatePages();
    }
    CDialog::OnInitDialog();
    return true;
}

bool CSettingsDialog::PreTranslateMessage(QKeyEvent* event)
{
    // The pages are dialogs too and would keep Esc to themselves.
    if (event->type() == QEvent::KeyPress && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Reported as handled, so the key goes no further. Esc with a modifier takes its usual
        // way.
        Dispatch(IDCANCEL);
        return true;
    }
    return false;
}
