/*
 * Edits the receipt's shop texts, print switches and paper measures, and opens the dialogs for
 * numbering, fonts, template, logo and printers. OnInitDialog copies the settings into the members
 * and UpdateData(false) puts those into the controls; OnSave goes the other way and stores the
 * result. The margin and offset are kept in quarter millimetres but shown and typed in whole
 * millimetres. The receipt number is different: it is rebuilt after the number-format dialog and
 * is not part of what OnSave stores.
 */
#include "receipt/PrintInfoPage.h"
#include "ui_PrintInfoPage.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "controls/NumericKeyFilter.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"
#include "receipt/LogoDialog.h"
#include "receipt/NumberFormatDialog.h"
#include "receipt/PrintFontDialog.h"
#include "receipt/PrinterDialog.h"
#include "receipt/TemplateDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <climits>

namespace {

// Millimetres typed into quarter millimetres, as stored. A number too large to hold stays at the
// largest that can be.
QString QuarterMillimetres(const QString& typed)
{
    if (typed.isEmpty())
        return QStringLiteral("0");
    // The product is formed in 64 bits so that it cannot overflow before the clamp: 5 gives "20",
    // while 600000000 would give 2400000000 and is held at 2147483647.
    const qint64 quarters = static_cast<qint64>(text::LeadingInt(typed)) * 4;
    return QString::number(std::clamp<qint64>(quarters, INT_MIN, INT_MAX));
}

// Stored quarter millimetres shown as millimetres, truncated toward zero.
QString Millimetres(const QString& stored)
{
    // Integer division drops the remainder: a stored 20 or 22 both show as 5, and -7 shows as -1.
    return QString::asprintf("%d", text::LeadingInt(stored) / 4);
}

} // namespace

CPrintInfoPage::CPrintInfoPage(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PrintInfoPage>();
    m_ui->setupUi(this);
    // Only the margin field is registered for the key filter that PreTranslateMessage applies. The
    // input method hints below just suggest a keyboard layout and reject nothing.
    SetNumericFields(*this, {IDC_MARGIN}, kWholeNumberKeys);
    for (QLabel* hint : {m_ui->shopHint, m_ui->remarkHint, m_ui->marginHint, m_ui->offsetHint, m_ui->lengthHint}) {
        QPalette p = hint->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        hint->setPalette(p);
    }
    for (QLineEdit* number : {m_ui->margin, m_ui->offset, m_ui->lengthAdjust})
        number->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

CPrintInfoPage::~CPrintInfoPage() = default;

bool CPrintInfoPage::OnInitDialog()
{
    const AppSettings& s = Settings();
    // The texts come from the hand-over fields, not from the stored shop name and default remark;
    // OnSave therefore has to update both.
    m_shopName = s.handoverShopName;
    m_remark = s.handoverRemark;
    m_receiptNo = s.handoverReceiptNo;
    // The check box members are int for DDX_Check, so each bool becomes 0 or 1 here and is turned
    // back with != 0 in OnSave.
    m_askPrintAgain = s.askPrintAgain ? 1 : 0;
    m_showPrintDone = s.showPrintDone ? 1 : 0;
    m_printUnitPrice = s.printUnitPrice ? 1 : 0;
    m_saveOnPrint = s.saveOnPrint ? 1 : 0;
    m_margin = Millimetres(s.paperMargin);
    m_offset = Millimetres(s.printOffset);
    m_lengthAdjust = QString::asprintf("%d", s.paperLengthAdjust);
    UpdateData(false);
    // Returning false follows the MFC convention for a dialog that has set the focus itself; true
    // would ask for the default focus instead.
    m_ui->shopName->setFocus();
    return false;
}

void CPrintInfoPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_SHOP_NAME, m_shopName);
    DDX_Text(pDX, IDC_REMARK, m_remark);
    DDX_Text(pDX, IDC_MARGIN, m_margin);
    DDX_Text(pDX, IDC_OFFSET, m_offset);
    DDX_Text(pDX, IDC_LENGTH_ADJUST, m_lengthAdjust);
    DDX_Text(pDX, IDC_RECEIPT_NO, m_receiptNo);
    DDX_Check(pDX, IDC_SAVE_ON_PRINT, m_saveOnPrint);
    DDX_Check(pDX, IDC_SHOW_PRINT_DONE, m_showPrintDone);
    DDX_Check(pDX, IDC_ASK_PRINT_AGAIN, m_askPrintAgain);
    DDX_Check(pDX, IDC_PRINT_UNIT_PRICE, m_printUnitPrice);
}

bool CPrintInfoPage::PreTranslateMessage(QKeyEvent* event)
{
    // The filter sees the key first; a key it consumes must not reach the base class, or it would
    // be handled a second time.
    if (FilterNumericKey(*this, event))
        return true;
    return CDialog::PreTranslateMessage(event);
}

bool CPrintInfoPage::OnCommand(int id)
{
    switch (id) {
    case IDC_SAVE:
        OnSave();
        return true;
    case IDC_NUMBER_FORMAT:
        OnNumberFormat();
        return true;
    case IDC_FONTS: {
        CPrintFontDialog dialog(this);
        dialog.DoModal();
        return true;
    }
    case IDC_TEMPLATE: {
        CTemplateDialog dialog(this);
        dialog.DoModal();
        return true;
    }
    case IDC_LOGO: {
        CLogoDialog dialog(this);
        dialog.DoModal();
        return true;
    }
    case IDC_PRINTERS: {
        CPrinterDialog dialog(this);
        dialog.DoModal();
        return true;
    }
    default:
        return CDialog::OnCommand(id);
    }
}

void CPrintInfoPage::OnSave()
{
    // The members still hold the values of the last exchange, so the controls have to be read
    // before the check and the store below.
    UpdateData(true);
    // The limit counts GBK bytes, not characters: 16 Chinese characters at 2 bytes each make 32,
    // and so do 32 ASCII letters. A longer name returns here, before any setting has been changed.
    if (text::GbkByteLength(m_shopName) > kShopNameBytes) {
        ShowMessageBox(this, QStringLiteral("请将店名字数控制在16字以内！"), QStringLiteral("注意"), MB_ICONWARNING);
        return;
    }
    using namespace settings;
    // The margin and offset are taken for this run even when they cannot be stored.
    const bool stored = Store(this, {{kPaperMargin, QuarterMillimetres(m_margin), Cache::BeforeSave},
                                     {kPrintOffset, QuarterMillimetres(m_offset), Cache::BeforeSave},
                                     {kShopName, m_shopName},
                                     {kDefaultRemark, m_remark},
                                     {kShowPrintDone, m_showPrintDone != 0},
                                     {kAskPrintAgain, m_askPrintAgain != 0},
                                     {kSaveOnPrint, m_saveOnPrint != 0},
                                     {kPrintUnitPrice, m_printUnitPrice != 0},
                                     {kPaperLengthAdjust, text::LeadingInt(m_lengthAdjust)},
                                     Change::Derived([&](AppSettings& s) {
                                         // Keeps the hand-over copies in step with the stored
                                         // texts; without this, reopening the page would show the
                                         // old shop name and remark.
                                         s.handoverShopName = m_shopName;
                                         s.handoverRemark = m_remark;
                                     })});
    if (!stored)
        return;
    ShowMessageBox(this, QStringLiteral("基本信息保存成功！"), QStringLiteral("恭喜"), MB_ICONINFORMATION);
}

void CPrintInfoPage::OnNumberFormat()
{
    AppSettings& s = Settings();
    // This must be a copy taken before the dialog runs: the dialog works on the same settings, and
    // the rebuild needs the prefix the current number was made with.
    const QString oldPrefix = s.receiptPrefix;
    CNumberFormatDialog dialog(this);
    dialog.DoModal();
    s.handoverReceiptNo = RebuildReceiptNumber(s.handoverReceiptNo, oldPrefix, s.receiptPrefix);
    m_receiptNo = s.handoverReceiptNo;
    // Only this one control is refreshed. A full UpdateData(false) would overwrite whatever has
    // been typed in the other fields since the last exchange.
    SetDlgItemText(IDC_RECEIPT_NO, m_receiptNo);
}
