/*
 * Keeps the payment methods of AUTO_NUM and, for each, a mark saying whether it opens the cash
 * drawer. The two are stored apart: names go to the settings database, marks to the receipt
 * printer settings through StoreDrawerMark. A mark is tied to its method by name alone, so adding,
 * renaming and deleting must each bring the marks into line after the database was written. The
 * list is refilled from the table after a change.
 */
#include "admin/PaymentDialog.h"
#include "ui_PaymentDialog.h"

#include "admin/MasterList.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "receipt/EscPosPrinters.h"

#include <QSet>

namespace {

const QString kNotice = QStringLiteral("注意");

} // namespace

CPaymentDialog::CPaymentDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PaymentDialog>();
    m_ui->setupUi(this);
    connect(m_ui->list, &CSortListCtrl::ItemClicked, this,
            [this](int item, int) { RunCommand(this, [this, item] { OnListClick(item); }); });
}

CPaymentDialog::~CPaymentDialog() = default;

CSortListCtrl* CPaymentDialog::List() const
{
    return m_ui->list;
}

bool CPaymentDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CSortListCtrl* list = m_ui->list;
    SetUpMasterList(list);
    // The columns survive a second initialisation and must not be added twice.
    if (list->GetColumnCount() == 0) {
        list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 50);
        list->InsertColumn(1, QStringLiteral("付款方式"), LVCFMT_LEFT, 150);
    }
    FillList();
    return true;
}

void CPaymentDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_NAME, m_method);
}

void CPaymentDialog::FillList()
{
    // The name goes to column 1, where IsListed, the click handler and DeleteSelectedRow look for
    // it.
    FillMasterList(*this, m_ui->list, QStringLiteral("select * from AUTO_NUM"), {}, {QStringLiteral("standby1")});
}

bool CPaymentDialog::OnCommand(int id)
{
    switch (id) {
    case IDC_MODIFY:
        OnModify();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_OPENS_DRAWER:
        OnDrawerCheck();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

// Searches the rows on screen and not the table. FillList applies no filter, so after a successful
// refill the list holds every method. The comparison is exact, including case.
bool CPaymentDialog::IsListed(const QString& name) const
{
    const CSortListCtrl* list = m_ui->list;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (list->GetItemText(row, 1) == name)
            return true;
    }
    return false;
}

void CPaymentDialog::OnListClick(int item)
{
    // A click below the rows selects none, even before the list has dropped its selection
    // (it does so when the button comes up).
    const int row = item < 0 ? -1 : FirstSelectedRow(m_ui->list);
    m_method = m_ui->list->GetItemText(row, 1);
    SetDlgItemText(IDC_NAME, m_method);
    if (row >= 0)
        CheckDlgButton(IDC_OPENS_DRAWER, LoadEscPosSettings().OpensDrawer(m_method));
}

// True means the mark is as wanted, also when nothing had to be written; false comes only after
// the user has been told.
bool CPaymentDialog::StoreDrawerMark(const QString& oldName, const QString& name, bool opens)
{
    EscPosSettings settings = LoadEscPosSettings();
    // A copy, so the stored list remains for the comparison below. That goes by content and not by
    // order: marking A again in {A, C} gives {C, A}, which counts as unchanged.
    QStringList marked = settings.drawerMethods;
    // Both names go first, so a rename leaves no old mark and appending makes no duplicate.
    // Renaming A to B turns {A, C} into {C, B} with the box ticked and into {C} without.
    marked.removeAll(oldName);
    marked.removeAll(name);
    if (opens)
        marked.append(name);
    // Nothing written when nothing changes: an older program folder keeps having no file.
    if (QSet<QString>(marked.begin(), marked.end()) ==
        QSet<QString>(settings.drawerMethods.begin(), settings.drawerMethods.end()))
        return true;
    settings.drawerMethods = marked;
    if (StoreEscPosSettings(settings))
        return true;
    ShowMessageBox(this, QStringLiteral("开钱箱的设置没能保存：") + EscPosSettingsFile(), kNotice,
                   MB_OK | MB_ICONWARNING);
    return false;
}

void CPaymentDialog::OnDrawerCheck()
{
    // A ticked box takes effect at once for a selected method, without pressing the modify button.
    const int row = FirstSelectedRow(m_ui->list);
    // With no method selected the box is for the method about to be added.
    if (row < 0)
        return;
    const QString name = m_ui->list->GetItemText(row, 1);
    // A row without a name gets no mark, since there would be nothing to find it by.
    if (name.isEmpty())
        return;
    // Old and new name are the same here, so only the mark changes. When it cannot be saved, the
    // box is set back to the stored state and does not show a choice that was lost.
    if (!StoreDrawerMark(name, name, IsDlgButtonChecked(IDC_OPENS_DRAWER)))
        CheckDlgButton(IDC_OPENS_DRAWER, LoadEscPosSettings().OpensDrawer(name));
}

// 添加 is the dialog's default button, so Enter in the edit adds.
void CPaymentDialog::OnOK()
{
    UpdateData(true);
    if (m_method.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("付款方式不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    m_newName = m_method;
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    if (IsListed(m_newName)) {
        ShowMessageBox(this, QStringLiteral("此项已存在!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    database.ExecuteSQL(QStringLiteral("insert into AUTO_NUM ([standby1]) values (?)"), {m_newName});
    database.Close();
    // Written only after the insert, from the box as it stands. The result is not needed: the
    // method itself is stored, and a failure has already been reported.
    StoreDrawerMark(m_newName, m_newName, IsDlgButtonChecked(IDC_OPENS_DRAWER));
    FillList();
}

void CPaymentDialog::OnModify()
{
    UpdateData(true);
    CSortListCtrl* list = m_ui->list;
    const int row = FirstSelectedRow(list);
    if (row < 0) {
        ShowMessageBox(this, QStringLiteral("请选择需要修改的项!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    // Taken from the list, because the edit holds the new name; the update and the drawer mark
    // both need the old one.
    m_oldName = list->GetItemText(row, 1);
    m_newName = m_method;
    if (m_newName.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("付款方式不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    // The selected row counts too: renaming a method to its own name is refused.
    if (IsListed(m_newName)) {
        ShowMessageBox(this, QStringLiteral("此项已存在!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    database.ExecuteSQL(QStringLiteral("update AUTO_NUM set [standby1] = ? where [standby1] = ?"),
                        {m_newName, m_oldName});
    database.Close();
    // The box decides the mark of the new name, whatever the old name had.
    StoreDrawerMark(m_oldName, m_newName, IsDlgButtonChecked(IDC_OPENS_DRAWER));
    FillList();
    list->setFocus();
    // The refill dropped the selection, so the index taken before it is selected again.
    SelectListRow(list, row);
}

void CPaymentDialog::OnDelete()
{
    // Read before the deletion, because afterwards the list is refilled and another row may be
    // selected. The name is then used to see whether a row of that name remains; if so, its mark
    // is kept.
    const int row = FirstSelectedRow(m_ui->list);
    const QString name = m_ui->list->GetItemText(row, 1);
    const DeleteOutcome outcome = DeleteSelectedRow(
        *this, m_ui->list, QStringLiteral("delete from AUTO_NUM where [standby1] = ?"), [this] { FillList(); });
    if (outcome == DeleteOutcome::NothingSelected || outcome == DeleteOutcome::NotOpened)
        return;
    // A method deleted and later added again starts unmarked.
    if (outcome == DeleteOutcome::Deleted && !name.isEmpty() && !IsListed(name))
        StoreDrawerMark(name, name, false);
    // Cleared after a deletion and also when the user said no.
    m_method.clear();
    SetDlgItemText(IDC_NAME, m_method);
}
