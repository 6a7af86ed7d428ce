/*
 * Lists the users with their powers and runs the dialogs that add, modify and delete them.
 * OnCommand refuses these three commands without administrator power. After a change the list is
 * refilled from the USER table and a row selected by index. Modifying and deleting work on the
 * selection mark, and the name in column 1 identifies the user. Deletion passes several checks
 * that keep the running user and the last administrator in the table.
 */
#include "admin/UserPage.h"
#include "ui_UserPage.h"

#include "admin/MasterList.h"
#include "admin/UserDialogs.h"
#include "app/Powers.h"
#include "app/SettingsStore.h"
#include "controls/SortListCtrl.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

namespace {

const QString kNotice = QStringLiteral("注意");

} // namespace

CUserPage::CUserPage(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::UserPage>();
    m_ui->setupUi(this);
}

CUserPage::~CUserPage() = default;

CSortListCtrl* CUserPage::List() const
{
    return m_ui->list;
}

bool CUserPage::OnInitDialog()
{
    CSortListCtrl* list = m_ui->list;
    SetUpMasterList(list);
    list->InsertColumn(0, QStringLiteral("序号"), LVCFMT_LEFT, 50);
    list->InsertColumn(1, QStringLiteral("用户名"), LVCFMT_LEFT, 100);
    list->InsertColumn(2, QStringLiteral("权限"), LVCFMT_LEFT, 100);
    // The clicked row is not passed on: OnModify takes the selection mark and checks it itself.
    connect(list, &CSortListCtrl::ItemDoubleClicked, this, [this](int, int) {
        if (m_ui->modify->isEnabled())
            Dispatch(IDC_MODIFY);
    });
    FillList();
    // The list is filled for everybody; only the buttons that manage users depend on the power.
    const bool admin = IsAdministrator();
    m_ui->add->setEnabled(admin);
    m_ui->modify->setEnabled(admin);
    m_ui->remove->setEnabled(admin);
    return true;
}

void CUserPage::FillList()
{
    FillMasterList(*this, m_ui->list, QStringLiteral("select * from USER"), {},
                   {QStringLiteral("name"), QStringLiteral("power")});
}

bool CUserPage::OnCommand(int id)
{
    // Asked here as well as by the buttons: a command can arrive without its button.
    const bool managesUsers = id == IDOK || id == IDC_MODIFY || id == IDC_DELETE;
    if (managesUsers && !IsAdministrator())
        return true;
    switch (id) {
    case IDOK:
        OnAdd();
        return true;
    case IDC_MODIFY:
        OnModify();
        return true;
    case IDC_DELETE:
        OnDelete();
        return true;
    case IDC_CANCEL_DIRECT:
        OnCancelDirectLogin();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

void CUserPage::SelectRow(int row)
{
    SelectListRow(m_ui->list, row);
}

void CUserPage::OnAdd()
{
    CAddUserDialog add(this);
    if (add.DoModal() != IDOK)
        return;
    FillList();
    // The new user is looked for at the end of the refilled list.
    SelectRow(m_ui->list->GetItemCount() - 1);
    m_ui->list->setFocus();
}

void CUserPage::OnModify()
{
    CSortListCtrl* list = m_ui->list;
    // The mark is -1 or out of range when there is no usable row, for example in an empty list.
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount()) {
        ShowMessageBox(this, QStringLiteral("请选择您要修改的行!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CModifyUserDialog modify(this);
    modify.m_name = list->GetItemText(row, 1);
    modify.m_powerText = list->GetItemText(row, 2);
    if (modify.DoModal() == IDOK) {
        // The values are read back from the table, and the same index is selected again.
        FillList();
        SelectRow(row);
    }
    list->setFocus();
}

namespace {

// Tells whether deleting this user would leave no administrator. With administrators A and B,
// asking about A counts 2 and gives false; with A alone it gives true. A user who is no
// administrator is not among the rows, so the answer is false whatever the count.
bool IsLastAdministrator(CDatabase& database, const QString& name)
{
    CRecordset admins(&database);
    admins.Open(CRecordset::forwardOnly, QStringLiteral("select [name] from USER where [power] = ?"), {kAdministrator});
    int count = 0;
    bool named = false;
    for (; !admins.IsEOF(); admins.MoveNext()) {
        ++count;
        named = named || admins.Field(QStringLiteral("name")) == name;
    }
    admins.Close();
    return named && count <= 1;
}

} // namespace

// The checks run in order and the first that applies ends the attempt with its own message: no
// row, only one user, the user now logged in, the last administrator. After them two consents are
// needed, the question and then the confirming dialog, before the statement runs.
void CUserPage::OnDelete()
{
    CSortListCtrl* list = m_ui->list;
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    const int row = list->GetSelectionMark();
    if (row < 0 || row >= list->GetItemCount()) {
        ShowMessageBox(this, QStringLiteral("请选择您要删除的行!"), kNotice, MB_OK | MB_ICONWARNING);
    } else if (list->GetItemCount() == 1) {
        ShowMessageBox(this, QStringLiteral("当前只有一个用户不能再删除了!"), kNotice, MB_OK | MB_ICONWARNING);
    } else {
        const QString name = list->GetItemText(row, 1);
        // Compared with the name of the running login, so a user cannot delete the account in use.
        if (name == Settings().currentUserName) {
            ShowMessageBox(this, QStringLiteral("当前用户“ %1 ”正在使用无法删除!").arg(name), kNotice,
                           MB_OK | MB_ICONWARNING);
        } else if (IsLastAdministrator(database, name)) {
            // The running power may be older than the table (a change holds from the next
            // login), so the table is asked: without an administrator nobody could manage users.
            ShowMessageBox(this, QStringLiteral("系统中必须保留至少一个管理员!"), kNotice, MB_OK | MB_ICONWARNING);
        } else if (ShowMessageBox(this, QStringLiteral("真的要删除用户“ %1 ”吗？").arg(name), kNotice,
                                  MB_YESNO | MB_ICONWARNING) == IDYES) {
            CDeleteUserDialog confirm(this);
            confirm.m_name = name;
            if (confirm.DoModal() == IDOK) {
                database.ExecuteSQL(QStringLiteral("delete from USER where [name] = ?"), {name});
                database.Close();
                FillList();
            }
            // Reached after a deletion and also when the confirming dialog was cancelled. Deleting
            // index 2 of three rows leaves two, so index 1 is selected; after a cancel the count
            // is unchanged and the same row is selected again.
            SelectRow(row == list->GetItemCount() ? row - 1 : row);
        }
    }
    list->setFocus();
}

void CUserPage::OnCancelDirectLogin()
{
    // Success is reported only once the setting has been stored; otherwise the method ends without
    // that message.
    if (!settings::Store(this, {{settings::kDirectLogin, false}}))
        return;
    ShowMessageBox(this, QStringLiteral("设置成功！"));
}
