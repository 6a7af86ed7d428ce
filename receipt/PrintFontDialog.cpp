#include "receipt/PrintFontDialog.h"
#include "ui_PrintFontDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>

namespace {

bool GbkLess(const QString& a, const QString& b)
{
    return text::GbkCompare(a, b) < 0;
}

// A sorted box: the entries in byte order, with the stored face added when no family carries its
// name (the Windows names the receipts print through their substitutes).
void FillFaces(QComboBox* box, const QStringList& families, const QString& current)
{
    QStringList entries = families;
    if (!current.isEmpty() && !entries.contains(current)) {
        entries.insert(std::lower_bound(entries.begin(), entries.end(), current, GbkLess), current);
    }
    box->clear();
    box->addItems(entries);
}

} // namespace

QStringList ReceiptFontFamilies()
{
    // A family that several foundries ship is reported once for each, as "C059 [urw]" and
    // "C059 [UKWN]"; the shop picks a family, and the font by its plain name finds one of them.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]\\s*$"));
    QStringList families;
    for (QString family : QFontDatabase::families()) {
        family.remove(foundry);
        if (!family.isEmpty())
            families << family;
    }
    std::stable_sort(families.begin(), families.end(), GbkLess);
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

CPrintFontDialog::CPrintFontDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PrintFontDialog>();
    m_ui->setupUi(this);
    for (QLineEdit* number : {m_ui->shopSize, m_ui->bodySize, m_ui->lineSpacing})
        number->setInputMethodHints(Qt::ImhDigitsOnly);
}

CPrintFontDialog::~CPrintFontDialog() = default;

bool CPrintFontDialog::OnInitDialog()
{
    const AppSettings& s = Settings();
    const QStringList families = ReceiptFontFamilies();
    FillFaces(m_ui->shopFace, families, s.shopFontFace);
    FillFaces(m_ui->bodyFace, families, s.bodyFontFace);
    m_shopFace = s.shopFontFace;
    m_bodyFace = s.bodyFontFace;
    m_shopSize = QString::asprintf("%d", s.shopFontSize);
    m_bodySize = QString::asprintf("%d", s.bodyFontSize);
    m_lineSpacing = QString::asprintf("%d", s.lineSpacing);
    m_language = qBound(0, s.receiptLanguage, 1);
    // An empty stored face would leave the box on its first entry.
    m_ui->shopFace->setEditText(QString());
    m_ui->bodyFace->setEditText(QString());
    return CDialog::OnInitDialog();
}

void CPrintFontDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_SHOP_FACE, m_shopFace);
    DDX_Text(pDX, IDC_SHOP_SIZE, m_shopSize);
    DDX_Text(pDX, IDC_BODY_FACE, m_bodyFace);
    DDX_Text(pDX, IDC_BODY_SIZE, m_bodySize);
    DDX_Text(pDX, IDC_LINE_SPACING, m_lineSpacing);
    DDX_CBIndex(pDX, IDC_LANGUAGE, m_language);
}

void CPrintFontDialog::OnOK()
{
    UpdateData(true);
    const int language = std::max(0, m_language);
    using namespace settings;
    const bool stored = Store(this, {{kShopFontFace, m_shopFace},
                                     {kShopFontSize, m_shopSize},
                                     {kBodyFontFace, m_bodyFace},
                                     {kBodyFontSize, m_bodySize},
                                     {kLineSpacing, m_lineSpacing},
                                     {kReceiptLanguage, language},
                                     Change::Derived([&](AppSettings& s) {
                                         s.shopFontSize = text::LeadingInt(m_shopSize);
                                         s.bodyFontSize = text::LeadingInt(m_bodySize);
                                         s.lineSpacing = text::LeadingInt(m_lineSpacing);
                                     })});
    if (!stored)
        return;
    ShowMessageBox(this, QStringLiteral("保存成功！"), QStringLiteral("恭喜"), MB_ICONINFORMATION);
}
