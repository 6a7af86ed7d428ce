/*
 * Edits one remembered product and writes it to the PRODUCT_NAME table. The opening values are
 * kept beside the edited ones, so that OnOK can tell whether a price needs checking and whether a
 * modification changed anything. The caller's m_items and m_priceText change only after the
 * statement has run, and only then does the dialog end with IDOK. The show-code switch is separate
 * from this path: a click stores it at once, whatever button ends the dialog.
 */
#include "admin/ProductDialog.h"
#include "ui_ProductDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "controls/NumericKeyFilter.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Money.h"

#include <QLineEdit>

namespace {

const QString kNotice = QStringLiteral("注意");

} // namespace

CProductDialog::CProductDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::ProductDialog>();
    m_ui->setupUi(this);
    // Registers the price edit for FilterNumericKey, which PreTranslateMessage calls with the
    // keys. This concerns typing only; OnOK still checks the text as a whole.
    SetNumericFields(*this, {IDC_PRICE}, kDecimalKeys);
}

CProductDialog::~CProductDialog() = default;

bool CProductDialog::OnInitDialog()
{
    if (m_modify) {
        setWindowTitle(QStringLiteral("修改名称"));
        m_ui->ok->setText(QStringLiteral("修改(&M)"));
    } else {
        setWindowTitle(QStringLiteral("添加名称"));
    }
    // These members are set before the base call because DoDataExchange is what carries them to
    // the controls. A text such as "01-Tea" opens as code "01" and name "Tea".
    const ProductParts parts = SplitProductText(m_items);
    m_code = m_openCode = parts.code;
    m_name = m_openName = parts.name;
    m_price = m_openPrice = m_priceText;
    m_showCode = Settings().showProductCode ? 1 : 0;
    CDialog::OnInitDialog();
    m_ui->name->setFocus();
    // By the MFC convention, false says that the focus has already been placed, here on the name.
    return false;
}

void CProductDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_CODE, m_code);
    DDX_Text(pDX, IDC_NAME, m_name);
    DDX_Text(pDX, IDC_PRICE, m_price);
    DDX_Check(pDX, IDC_SHOW_CODE, m_showCode);
}

bool CProductDialog::PreTranslateMessage(QKeyEvent* event)
{
    return FilterNumericKey(*this, event);
}

bool CProductDialog::OnCommand(int id)
{
    if (id == IDC_SHOW_CODE) {
        OnShowCode();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CProductDialog::OnShowCode()
{
    const bool on = IsDlgButtonChecked(IDC_SHOW_CODE);
    m_showCode = on ? 1 : 0;
    settings::Store(this, {{settings::kShowProductCode, on, settings::Cache::BeforeSave}});
}

void CProductDialog::OnOK()
{
    UpdateData(true);
    if (m_name.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("名称不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        m_ui->name->setFocus();
        return;
    }
    // The price the sale window will fill in: a number it takes, kept with the digits typed. A
    // stored price left as it was is not checked again.
    if (!m_modify || m_price != m_openPrice) {
        const std::optional<QString> plain = text::FieldNumberText(m_price);
        QString refused;
        if (!plain)
            refused = text::NoNumberText(QStringLiteral("单价"));
        else if (!text::WithinLimit(*text::FieldNumber(*plain)))
            refused = text::NumberRefusedText();
        if (!refused.isEmpty()) {
            ShowMessageBox(this, refused, kNotice, MB_OK | MB_ICONWARNING);
            m_ui->price->setFocus();
            return;
        }
        // From here on the price is the plain number text, so the statements below and the
        // caller's row get the same form.
        m_price = *plain;
    }
    const QString items = JoinProductText(m_code, m_name);
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    if (!m_modify) {
        CRecordset existing(&database);
        // The whole product text is compared, not the name alone, so one name may be listed under
        // two codes.
        existing.Open(CRecordset::forwardOnly, QStringLiteral("select * from PRODUCT_NAME where [items] = ?"), {items});
        if (!existing.IsEOF()) {
            ShowMessageBox(this, QStringLiteral("此项已存在!"), kNotice, MB_OK | MB_ICONWARNING);
            m_ui->name->setFocus();
            return;
        }
        existing.Close();
        database.ExecuteSQL(QStringLiteral("insert into PRODUCT_NAME ([items],[price]) values (?, ?)"),
                            {items, m_price});
    } else {
        // Nothing was changed, so this ends as a cancel: no statement runs and the caller leaves
        // its row alone.
        if (m_name == m_openName && m_code == m_openCode && m_price == m_openPrice) {
            EndDialog(IDCANCEL);
            return;
        }
        // m_items still holds the text the dialog was opened with, and that finds the row. It must
        // not take the new text before this statement: renaming "01-Tea" to "01-Cup" has to look
        // for "01-Tea".
        database.ExecuteSQL(QStringLiteral("update PRODUCT_NAME set [items] = ?, [price] = ? where [items] = ?"),
                            {items, m_price, m_items});
    }
    database.Close();
    m_items = items;
    m_priceText = m_price;
    EndDialog(IDOK);
}
