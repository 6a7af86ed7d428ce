/*
 * Composes its message once in the constructor and keeps it in m_text, which DoDataExchange ties
 * to the text control.
 */
#include "app/PlaceholderDialog.h"

CPlaceholderDialog::CPlaceholderDialog(const QString& what, QWidget* parent) : CDialog(parent)
{
    m_ui.setupUi(this);
    m_text = QStringLiteral("这是一个占位窗口：%1尚未完成。\n关闭本窗口即退出程序。").arg(what);
}

bool CPlaceholderDialog::OnInitDialog()
{
    setWindowTitle(QStringLiteral("Tillwright"));
    return CDialog::OnInitDialog();
}

void CPlaceholderDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PLACEHOLDER_TEXT, m_text);
}
