/*
 * Adds and changes users in the USER table and checks the password before a deletion. Passwords
 * are written in the form that password::Hash returns, and entered ones are compared with it by
 * password::Verify. Each OnOK moves the controls into the members, runs its checks and ends the
 * dialog only when all have passed; a failed check shows a message and leaves the dialog open. The
 * add and modify dialogs write the table themselves, while the delete dialog leaves the deletion
 * to its caller.
 */
#include "admin/UserDialogs.h"
#include "ui_AddUserDialog.h"
#include "ui_DeleteUserDialog.h"
#include "ui_ModifyUserDialog.h"
#include "ui_PowerNoteDialog.h"

#include "admin/Password.h"
#include "app/Powers.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"

#include <QLineEdit>

namespace {

const QString kNotice = QStringLiteral("注意");
const QString kWrongPassword = QStringLiteral("密码错误");

// Turns the index of the power box into the text stored in the power column: 0 is the
// administrator, 1 the ordinary user. CModifyUserDialog::OnInitDialog maps the other way and must
// keep the same order.
QString PowerText(int index)
{
    return index == 1 ? kOrdinaryUser : kAdministrator;
}

} // namespace

std::optional<QString> StoredPassword(const QString& userName, bool* opened)
{
    CDatabase database;
    *opened = data::OpenSettings(database);
    if (!*opened)
        return std::nullopt;
    CRecordset user(&database);
    // The name is bound as a parameter, so a quote in it stays part of the name and cannot end the
    // statement.
    user.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER where [name] = ?"), {userName});
    // Here *opened is already true, which lets a caller tell an unknown user from a database that
    // did not open.
    if (user.IsEOF())
        return std::nullopt;
    return user.Field(QStringLiteral("code"));
}

CPowerNoteDialog::CPowerNoteDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::PowerNoteDialog>();
    m_ui->setupUi(this);
}

CPowerNoteDialog::~CPowerNoteDialog() = default;

CAddUserDialog::CAddUserDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::AddUserDialog>();
    m_ui->setupUi(this);
}

CAddUserDialog::~CAddUserDialog() = default;

bool CAddUserDialog::OnInitDialog()
{
    // Set before the base class moves the members into the controls, so the box starts on
    // administrator.
    m_power = 0;
    return CDialog::OnInitDialog();
}

// Serves both directions, as in MFC: UpdateData(true) moves the controls into the members,
// UpdateData(false) the members into the controls.
void CAddUserDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_NAME, m_name);
    DDX_Text(pDX, IDC_PASSWORD, m_password);
    DDX_Text(pDX, IDC_CONFIRM, m_confirm);
    DDX_CBIndex(pDX, IDC_POWER, m_power);
}

bool CAddUserDialog::OnCommand(int id)
{
    if (id == IDC_NOTE) {
        CPowerNoteDialog note(this);
        note.DoModal();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CAddUserDialog::OnOK()
{
    UpdateData(true);
    bool found = false;
    {
        // The block ends this connection and its recordset before the same database is opened
        // again for the insertion.
        CDatabase database;
        if (data::OpenSettings(database)) {
            CRecordset users(&database);
            users.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER"));
            // Stops at the first equal name; one match is enough to refuse the new user.
            for (; !users.IsEOF() && !found; users.MoveNext())
                found = users.Field(QStringLiteral("name")) == m_name;
        } else {
            ShowMessageBox(this, data::kCannotOpenDatabase);
        }
    }
    if (m_name.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("用户名不能为空!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    if (found) {
        ShowMessageBox(this, QStringLiteral("此用户名已存在,请选择其它用户名!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_password != m_confirm) {
        ShowMessageBox(this, QStringLiteral("两次输入的密码不同!"), kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    // Hashing can fail, so it is done before the insertion; without a hash no user is stored.
    const std::optional<QString> code = password::Hash(m_password);
    if (!code) {
        ShowMessageBox(this, password::kHashFailed, kNotice, MB_OK | MB_ICONWARNING);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    database.ExecuteSQL(QStringLiteral("insert into USER ([name],[code],[power]) values (?, ?, ?)"),
                        {m_name, *code, PowerText(m_power)});
    // The members are public and outlive the dialog's run, so the plain passwords are emptied
    // before the caller gets control back.
    m_password.clear();
    m_confirm.clear();
    EndDialog(IDOK);
}

CModifyUserDialog::CModifyUserDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::ModifyUserDialog>();
    m_ui->setupUi(this);
}

CModifyUserDialog::~CModifyUserDialog() = default;

bool CModifyUserDialog::OnInitDialog()
{
    // Kept apart from m_power, which UpdateData overwrites with the new choice; OnOK needs both to
    // see a change of power.
    m_wasAdministrator = m_powerText == kAdministrator;
    m_power = m_wasAdministrator ? 0 : 1;
    bool opened = false;
    // Read once at opening; OnOK checks the old password against this copy and does not query it
    // again.
    m_stored = StoredPassword(m_name, &opened).value_or(QString());
    if (!opened)
        ShowMessageBox(this, data::kCannotOpenDatabase);
    CDialog::OnInitDialog();
    m_ui->oldPassword->setFocus();
    // False tells the framework that the focus has been set here; true would let it choose the
    // first control.
    return false;
}

void CModifyUserDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_NAME, m_name);
    DDX_Text(pDX, IDC_OLD_PASSWORD, m_oldPassword);
    DDX_Text(pDX, IDC_PASSWORD, m_password);
    DDX_Text(pDX, IDC_CONFIRM, m_confirm);
    DDX_CBIndex(pDX, IDC_POWER, m_power);
}

bool CModifyUserDialog::OnCommand(int id)
{
    if (id == IDC_NOTE) {
        CPowerNoteDialog note(this);
        note.DoModal();
        return true;
    }
    return CDialog::OnCommand(id);
}

void CModifyUserDialog::OnOK()
{
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    UpdateData(true);
    // Only a step down from administrator needs the count. With two administrators one may become
    // an ordinary user; with a count of 1 the change is refused.
    if (m_wasAdministrator && m_power == 1) {
        CRecordset admins(&database);
        admins.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER where [power] = '管理员'"));
        int count = 0;
        for (; !admins.IsEOF(); admins.MoveNext())
            ++count;
        if (count <= 1) {
            ShowMessageBox(this, QStringLiteral("系统中必须保留至少一个管理员!"), kNotice, MB_OK | MB_ICONWARNING);
            m_power = 0;
            // The box must be set back along with the member, because the next OK reads m_power
            // from the box again.
            m_ui->power->setCurrentIndex(0);
            m_ui->power->setFocus();
            return;
        }
    }
    // The old password is required even when only the power is to change.
    if (!password::Verify(m_oldPassword, m_stored)) {
        ShowMessageBox(this, QStringLiteral("旧密码错误!"), kWrongPassword, MB_OK | MB_ICONWARNING);
        return;
    }
    if (m_password != m_confirm) {
        ShowMessageBox(this, QStringLiteral("两次输入的新密码不同!"), kWrongPassword, MB_OK | MB_ICONWARNING);
        return;
    }
    const std::optional<QString> code = password::Hash(m_password);
    if (!code) {
        ShowMessageBox(this, password::kHashFailed, kWrongPassword, MB_OK | MB_ICONWARNING);
        return;
    }
    // The name only selects the row; it is not among the columns set.
    database.ExecuteSQL(QStringLiteral("update USER set [code] = ?, [power] = ? where [name] = ?"),
                        {*code, PowerText(m_power), m_name});
    database.Close();
    m_oldPassword.clear();
    m_password.clear();
    m_confirm.clear();
    // The result is settled and the row stored before the message appears, so the message only
    // informs.
    EndDialog(IDOK);
    ShowMessageBox(this, QStringLiteral("用户信息修改成功！下次登录时生效！"), QStringLiteral("修改成功"),
                   MB_OK | MB_ICONINFORMATION);
}

CDeleteUserDialog::CDeleteUserDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::DeleteUserDialog>();
    m_ui->setupUi(this);
}

CDeleteUserDialog::~CDeleteUserDialog() = default;

bool CDeleteUserDialog::OnInitDialog()
{
    bool opened = false;
    // Both failures give no value, so the message is chosen by opened first and by the value
    // second.
    const auto stored = StoredPassword(m_name, &opened);
    if (!opened)
        ShowMessageBox(this, data::kCannotOpenDatabase);
    else if (!stored)
        ShowMessageBox(this, QStringLiteral("不存在此用户"));
    m_stored = stored.value_or(QString());
    setWindowTitle(QStringLiteral("删除用户：%1").arg(m_name));
    return CDialog::OnInitDialog();
}

void CDeleteUserDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_PASSWORD, m_password);
}

void CDeleteUserDialog::OnOK()
{
    UpdateData(true);
    // The password asked for is that of the user to be deleted, not that of the user logged in.
    if (!password::Verify(m_password, m_stored)) {
        ShowMessageBox(this, QStringLiteral("密码错误!"), kWrongPassword, MB_OK | MB_ICONWARNING);
        return;
    }
    m_password.clear();
    EndDialog(IDOK);
}
