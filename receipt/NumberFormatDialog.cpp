/*
 * Edits the two optional parts in front of a receipt number, a custom text and the date, and
 * rebuilds existing numbers under another prefix. The dialog starts from the switches and text in
 * the login row and from today's date. OK builds the prefix from the fields and stores it together
 * with them. The rebuilding function stands apart and uses no state of the dialog.
 */
#include "receipt/NumberFormatDialog.h"
#include "ui_NumberFormatDialog.h"

#include "app/AppSettings.h"
#include "app/SettingsStore.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QLineEdit>

namespace {

constexpr int kSequenceLength = 7;

// One value for the whole process: a day set here stays in force for later dialogs until an
// invalid date replaces it.
QDate& TodayOverride()
{
    static QDate day;
    return day;
}

QDate Today()
{
    return TodayOverride().isValid() ? TodayOverride() : QDate::currentDate();
}

} // namespace

// With old prefix A and new prefix B, A10000000 becomes B10000000; its last seven characters alone
// would give B0000000.
QString RebuildReceiptNumber(const QString& number, const QString& oldPrefix, const QString& newPrefix)
{
    // Counters from 10000000 on have eight digits: cutting at seven would drop the first of them.
    if (number.startsWith(oldPrefix) && number.size() - oldPrefix.size() >= kSequenceLength)
        return newPrefix + number.mid(oldPrefix.size());
    // A number of fewer than seven characters is kept whole, as right then returns the entire
    // string.
    return newPrefix + number.right(kSequenceLength);
}

CNumberFormatDialog::CNumberFormatDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::NumberFormatDialog>();
    m_ui->setupUi(this);
}

CNumberFormatDialog::~CNumberFormatDialog() = default;

void CNumberFormatDialog::SetTodayForTests(const QDate& day)
{
    TodayOverride() = day;
}

bool CNumberFormatDialog::OnInitDialog()
{
    CDatabase database;
    // The dialog opens even so, with both switches off and an empty prefix, and the same holds
    // when there is no login row.
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase, QString(), MB_OK);
    } else {
        CRecordset login(&database);
        using namespace settings;
        login.Open(CRecordset::forwardOnly, SelectRow(Row::Login));
        if (!login.IsEOF()) {
            // The field is compared as text: anything but "1", an empty value included, counts as
            // off.
            m_prefixOn = login.Field(Name(kCustomPrefixOn.column)) == QLatin1String("1") ? 1 : 0;
            m_dateOn = login.Field(Name(kDatePrefixOn.column)) == QLatin1String("1") ? 1 : 0;
            m_prefix = login.Field(Name(kCustomPrefix.column));
        }
        // The recordset reads through the connection, so it is closed first.
        login.Close();
        database.Close();
    }
    const QDate today = Today();
    // The date is filled in even when its switch is off; the switch only matters when the prefix
    // is built.
    m_date = ReceiptDateText(today.year(), today.month(), today.day());
    m_ui->prefix->setReadOnly(m_prefixOn == 0);
    return CDialog::OnInitDialog();
}

void CNumberFormatDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, IDC_PREFIX_ON, m_prefixOn);
    DDX_Check(pDX, IDC_DATE_ON, m_dateOn);
    DDX_Text(pDX, IDC_PREFIX, m_prefix);
    DDX_Text(pDX, IDC_DATE, m_date);
}

bool CNumberFormatDialog::OnCommand(int id)
{
    if (id == IDC_PREFIX_ON) {
        OnPrefixOn();
        return true;
    }
    return CDialog::OnCommand(id);
}

// Asks the check box itself, because m_prefixOn still holds the old state until the next
// UpdateData. Switching off only locks the text and does not clear it.
void CNumberFormatDialog::OnPrefixOn()
{
    m_ui->prefix->setReadOnly(!IsDlgButtonChecked(IDC_PREFIX_ON));
}

void CNumberFormatDialog::OnOK()
{
    UpdateData(true);
    using namespace settings;
    // The receipt prefix is derived from the same members that are stored beside it, in one call,
    // so the prefix and its parts agree.
    const bool stored = Store(this, {Change::Derived(
                                         [&](AppSettings& s) {
                                             s.receiptPrefix =
                                                 BuildReceiptPrefix(m_prefixOn != 0, m_prefix, m_dateOn != 0, m_date);
                                         },
                                         Cache::BeforeSave),
                                     {kCustomPrefixOn, m_prefixOn != 0},
                                     {kDatePrefixOn, m_dateOn != 0},
                                     {kCustomPrefix, m_prefix}});
    // When storing fails, the dialog stays open with the entries as typed.
    if (stored)
        EndDialog(IDOK);
}
