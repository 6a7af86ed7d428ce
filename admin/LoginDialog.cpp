/*
 * Checks a user name and password against the USER table and, when they match, goes on to the sale
 * window. OnInitDialog fills the user box and empties the password; OnOK finds the row, verifies
 * the password, stores the user, the power and the direct-entry choice, and then ends the dialog.
 * A failed check returns early and leaves the window open for another try.
 */
#include "admin/LoginDialog.h"
#include "ui_LoginDialog.h"

#include "admin/Password.h"
#include "app/AppSettings.h"
#include "app/Help.h"
#include "app/Icons.h"
#include "app/SettingsStore.h"
#include "app/Windows.h"
#include "data/DataSources.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

const QColor kBackground(222, 241, 254);

QPixmap Banner(int width)
{
    QPixmap banner(width, 64);
    QPainter p(&banner);
    // The gradient runs from the left edge to the right edge of the pixmap, so it spans whatever
    // width is asked for.
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(32, 96, 176));
    g.setColorAt(1, QColor(120, 190, 240));
    p.fillRect(banner.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(banner.rect(), Qt::AlignCenter, QStringLiteral("Tillwright 收银系统"));
    return banner;
}

} // namespace

CLoginDialog::CLoginDialog(QWidget* parent) : CDialog(parent)
{
    m_ui = std::make_unique<Ui::LoginDialog>();
    m_ui->setupUi(this);
}

CLoginDialog::~CLoginDialog() = default;

bool CLoginDialog::OnInitDialog()
{
    setWindowIcon(ProgramIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    QPalette hint = m_ui->hint->palette();
    hint.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_ui->hint->setPalette(hint);
    m_ui->banner->setPixmap(Banner(360));

    // Users in the shop's sort order; no typing into the box.
    QStringList names;
    CDatabase database;
    if (data::OpenSettings(database)) {
        CRecordset users(&database);
        users.Open(CRecordset::forwardOnly, QStringLiteral("select * from [USER]"));
        for (; !users.IsEOF(); users.MoveNext())
            names << users.Field(QStringLiteral("name"));
    } else {
        ShowMessageBox(this, data::kCannotOpenDatabase);
    }
    // Sorted before the index is looked up below, since that index must fit the order in the box.
    text::SortGbk(names);
    m_ui->user->clear();
    m_ui->user->addItems(names);
    // A name already in m_userName is preselected. One that is not in the table falls back to the
    // first user, and an empty table to -1, no selection.
    const int preset = names.indexOf(m_userName);
    m_ui->user->setCurrentIndex(preset >= 0 ? preset : (names.isEmpty() ? -1 : 0));

    m_password.clear();
    m_directLogin = 0;
    // Only these two fields are written. A full exchange would also send m_userName to the user
    // box, where the selection has just been made.
    CDataExchange dx(this, false);
    DDX_Text(&dx, IDC_PASSWORD, m_password);
    DDX_Check(&dx, IDC_DIRECT_LOGIN, m_directLogin);
    m_ui->password->setFocus();
    // By the MFC convention, false says that the focus has been set here and should stay on the
    // password edit.
    return false;
}

void CLoginDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_USER, m_userName);
    DDX_Text(pDX, IDC_PASSWORD, m_password);
    DDX_Check(pDX, IDC_DIRECT_LOGIN, m_directLogin);
}

void CLoginDialog::OnOK()
{
    UpdateData(true);
    if (m_userName.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("用户名不能为空!"), QStringLiteral("错误"), MB_OK | MB_ICONWARNING);
        return;
    }
    CDatabase database;
    if (!data::OpenSettings(database)) {
        ShowMessageBox(this, data::kCannotOpenDatabase);
        return;
    }
    CRecordset user(&database);
    user.Open(CRecordset::forwardOnly, QStringLiteral("select * from USER where [name] = ?"), {m_userName});
    if (user.IsEOF()) {
        user.Close();
        database.Close();
        ShowMessageBox(this, m_userName + QStringLiteral("  此用户名不存在!"), QStringLiteral("用户名错误"),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    // Both fields are copied out first, because the recordset is closed before the password is
    // checked.
    const QString stored = user.Field(QStringLiteral("code"));
    const QString power = user.Field(QStringLiteral("power"));
    user.Close();
    // From here on no connection of this method stays open, neither behind a message box nor while
    // Store does its work.
    database.Close();

    if (!password::Verify(m_password, stored)) {
        ShowMessageBox(this, QStringLiteral("请输入正确的密码!"), QStringLiteral("密码错误"), MB_OK | MB_ICONWARNING);
        // A wrong password is removed from the member and from the edit, so the next try starts
        // blank; the user name stays.
        m_password.clear();
        m_ui->password->clear();
        m_ui->password->setFocus();
        return;
    }

    // A password still in the older plain form is stored hashed now that it is known to be right.
    std::optional<QString> upgraded;
    // A failed hash does not stop the login. The plain value stays in the table, and the change is
    // tried again at the next login.
    if (!password::IsHashed(stored)) {
        upgraded = password::Hash(m_password);
        if (!upgraded)
            ShowMessageBox(this, password::kHashFailed, QString(), MB_OK | MB_ICONWARNING);
    }

    // The user and power hold for this run even when the login row cannot be stored.
    using namespace settings;
    Store(this,
          {{kUserPower, power, Cache::BeforeSave},
           {kUserName, m_userName, Cache::BeforeSave},
           {kDirectLogin, m_directLogin != 0}},
          [&](CDatabase& settingsDb) {
              if (upgraded) {
                  // Only the value just checked is replaced, never one changed meanwhile.
                  settingsDb.ExecuteSQL(QStringLiteral("update USER set [code] = ? where [name] = ? and [code] = ?"),
                                        {*upgraded, m_userName, stored});
              }
          });

    // The password does not outlive the check.
    m_password.clear();
    m_ui->password->clear();
    EndDialog(IDOK);
    app::RunSaleWindow();
}

bool CLoginDialog::PreTranslateMessage(QKeyEvent* event)
{
    // Returning true marks F1 as handled; other keys go to the base class.
    if (event->key() == Qt::Key_F1) {
        OpenHelpFile();
        return true;
    }
    return CDialog::PreTranslateMessage(event);
}
