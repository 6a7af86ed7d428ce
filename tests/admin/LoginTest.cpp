/*
 * Follows a login from the typed password to the start of the sale window, and from one program
 * start to the next. Each test fills the USER table, opens a dialog with a preset name, presses
 * the button through TryLogin and then looks at the message boxes, the dialog's result, the count
 * of sale runs and the stored login row. The current user in Settings() and the runners registered
 * in app are shared by the whole process, so tests that change a runner put it back.
 */
#include "admin/LoginDialog.h"
#include "admin/Password.h"
#include "admin/UserDialogs.h"
#include "app/AppSettings.h"
#include "app/ReceiptApp.h"
#include "app/Windows.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// Start-up with the real windows wired as the program's main wires them, the sale window
// replaced by a counter.
struct LoginFixture : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;
    int saleRuns = 0;

    LoginFixture()
    {
        // The runner keeps a pointer to this fixture, so the destructor has to take it out again.
        // Otherwise a later call would count into an object that no longer exists.
        app::SetSaleWindowRunner([this] { ++saleRuns; });
    }
    ~LoginFixture() override { app::SetSaleWindowRunner({}); }

    QString Users() const
    {
        return TestFolder::Query(folder.SettingsFile(), QStringLiteral("select name, power from USER order by userId"))
            .join(QLatin1Char(','));
    }
    // Gives name, power and the direct-login flag as one string, such as "admin|管理员|0.0", where
    // 1.0 means that direct login is on. Without the row the result is empty.
    QString LoginRow() const
    {
        return TestFolder::Query(folder.SettingsFile(),
                                 QStringLiteral("select userName, userPower, directLogin from USER_SET where id=1"))
            .value(0);
    }
    // The code is stored exactly as passed, so a test can put in an older plain password or the
    // result of password::Hash. Quotes are doubled in the name alone.
    void AddUser(const QString& name, const QString& code, const QString& power)
    {
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("insert into USER (name, code, power) values ('%1', '%2', '%3')")
                             .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''")), code, power));
    }
};

// Types into a login dialog and presses 登录.
void TryLogin(CLoginDialog& dlg, const QString& password, bool direct = false)
{
    // The user is not chosen here: set m_userName before Create or change the combo box first.
    dlg.Item<QLineEdit>(CLoginDialog::IDC_PASSWORD)->setText(password);
    // Set on every call, also to false, so that a tick shown from an earlier login cannot leak
    // into this one.
    dlg.Item<QCheckBox>(CLoginDialog::IDC_DIRECT_LOGIN)->setChecked(direct);
    dlg.Dispatch(IDOK);
}

} // namespace

TEST_F(LoginFixture, AdminWithTheEmptyPasswordEntersAndTheLoginIsRemembered)
{
    CLoginDialog dlg;
    // Set before Create, which fills the list and selects this name.
    dlg.m_userName = QStringLiteral("admin");
    dlg.Create();
    auto* users = dlg.Item<QComboBox>(CLoginDialog::IDC_USER);
    EXPECT_FALSE(users->isEditable());
    EXPECT_EQ(users->currentText(), QStringLiteral("admin"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral(" 登录"));
    TryLogin(dlg, QString());
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(saleRuns, 1);
    EXPECT_EQ(Settings().currentUserName, QStringLiteral("admin"));
    EXPECT_EQ(Settings().currentUserPower, QStringLiteral("管理员"));
    EXPECT_EQ(LoginRow(), QStringLiteral("admin|管理员|0.0"));
}

TEST_F(LoginFixture, AnOlderPlainPasswordIsStoredHashedAtTheFirstLogin)
{
    AddUser(QStringLiteral("小王"), QStringLiteral("旧密码"), QStringLiteral("普通用户"));
    // Reads the table on each call, so every check sees what the latest login has stored.
    const auto code = [&](const char* name) {
        return TestFolder::Query(folder.SettingsFile(),
                                 QStringLiteral("select code from USER where name='%1'").arg(QString::fromUtf8(name)))
            .value(0);
    };
    for (const char* name : {"admin", "小王"}) {
        const QString typed = QString::fromUtf8(name) == QLatin1String("admin") ? QString() : QStringLiteral("旧密码");
        // The first pass logs in against the older form and converts it. The second has to succeed
        // against the hash that the first one stored.
        for (int login = 0; login < 2; ++login) {
            CLoginDialog dlg;
            dlg.m_userName = QString::fromUtf8(name);
            dlg.Create();
            TryLogin(dlg, typed);
            EXPECT_EQ(dlg.Result(), IDOK) << name << " login " << login;
            EXPECT_TRUE(password::IsHashed(code(name))) << name;
            EXPECT_FALSE(code(name).contains(QStringLiteral("旧密码")));
            EXPECT_TRUE(password::Verify(typed, code(name)));
        }
        EXPECT_EQ(LoginRow().section(QLatin1Char('|'), 0, 0), QString::fromUtf8(name));
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join(QLatin1Char('/')).toStdString();
    // Two users with two logins each make four runs.
    EXPECT_EQ(saleRuns, 4);
}

TEST_F(LoginFixture, AHashThatFailsIsReportedAndNothingBreaks)
{
    password::FailHashingForTests(true);
    CLoginDialog dlg;
    dlg.m_userName = QStringLiteral("admin");
    dlg.Create();
    TryLogin(dlg, QString());
    // Switched off as soon as the step is done, so that later hashing in the same process works
    // again.
    password::FailHashingForTests(false);
    // The login stands; the password stays in its older form for the next login to convert.
    EXPECT_EQ(boxes.Texts(), QStringList{password::kHashFailed});
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(saleRuns, 1);
    // One row holding an empty text, which differs from an empty list: the user is still there and
    // the code is unchanged.
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select code from USER where name='admin'")),
              QStringList{QString()});
    EXPECT_EQ(LoginRow(), QStringLiteral("admin|管理员|0.0"));

    // Adding a user with the hash failing stores nothing and keeps the dialog open.
    boxes.Clear();
    password::FailHashingForTests(true);
    CAddUserDialog add;
    add.Create();
    add.SetDlgItemText(CAddUserDialog::IDC_NAME, QStringLiteral("小李"));
    add.SetDlgItemText(CAddUserDialog::IDC_PASSWORD, QStringLiteral("abc"));
    add.SetDlgItemText(CAddUserDialog::IDC_CONFIRM, QStringLiteral("abc"));
    add.Dispatch(IDOK);
    password::FailHashingForTests(false);
    EXPECT_EQ(boxes.Texts(), QStringList{password::kHashFailed});
    // The list of users still has one entry, so the refused 小李 did not reach the table even
    // without a password.
    EXPECT_EQ(Users(), QStringLiteral("admin|管理员"));
    EXPECT_NE(add.Result(), IDOK);
}

TEST_F(LoginFixture, UsersAreSortedAndThePresetOrFirstIsSelected)
{
    // Inserted in the opposite order to the one expected below, so an unsorted list would fail.
    AddUser(QStringLiteral("张三"), QString(), QStringLiteral("普通用户"));
    AddUser(QStringLiteral("白雪"), QString(), QStringLiteral("普通用户"));
    const struct
    {
        const char* preset;
        const char* selected;
    } cases[] = {{"张三", "张三"}, {"nobody", "admin"}, {"", "admin"}};
    // A preset that is not in the list, and an empty one, both fall back to the first entry.
    for (const auto& c : cases) {
        CLoginDialog dlg;
        dlg.m_userName = QString::fromUtf8(c.preset);
        dlg.Create();
        auto* users = dlg.Item<QComboBox>(CLoginDialog::IDC_USER);
        QStringList items;
        for (int i = 0; i < users->count(); ++i)
            items << users->itemText(i);
        // By plain character code 张 (U+5F20) would stand before 白 (U+767D), so the expected order
        // asks for more than a comparison of code points.
        EXPECT_EQ(items, (QStringList{QStringLiteral("admin"), QStringLiteral("白雪"), QStringLiteral("张三")}));
        EXPECT_EQ(users->currentText(), QString::fromUtf8(c.selected)) << c.preset;
    }
}

TEST_F(LoginFixture, RefusedLogins)
{
    AddUser(QStringLiteral("小王"), password::Hash(QStringLiteral("pw")).value(), QStringLiteral("普通用户"));
    {
        // A wrong password clears the field and keeps the user.
        CLoginDialog dlg;
        dlg.m_userName = QStringLiteral("小王");
        dlg.Create();
        // Differs from the stored password in case alone, so the check must be exact.
        TryLogin(dlg, QStringLiteral("PW"));
        ASSERT_EQ(boxes.Calls().size(), 1);
        EXPECT_EQ(boxes.Calls()[0].text, QStringLiteral("请输入正确的密码!"));
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("密码错误"));
        EXPECT_EQ(dlg.GetDlgItemText(CLoginDialog::IDC_PASSWORD), QString());
        EXPECT_EQ(dlg.GetDlgItemText(CLoginDialog::IDC_USER), QStringLiteral("小王"));
        EXPECT_FALSE(dlg.IsEnded());
    }
    {
        // The user was deleted after the list was filled.
        CLoginDialog dlg;
        dlg.m_userName = QStringLiteral("小王");
        dlg.Create();
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER where name='小王'"));
        boxes.Clear();
        // The password is the right one, so the refusal can come only from the deleted user. The
        // combo box still offers the name because it was filled before the deletion.
        TryLogin(dlg, QStringLiteral("pw"));
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("小王  此用户名不存在!")});
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("用户名错误"));
    }
    {
        // No users at all: only 退出 leaves.
        TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER"));
        CLoginDialog dlg;
        dlg.Create();
        EXPECT_EQ(dlg.Item<QComboBox>(CLoginDialog::IDC_USER)->count(), 0);
        boxes.Clear();
        TryLogin(dlg, QString());
        EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("用户名不能为空!")});
        EXPECT_EQ(boxes.Calls()[0].caption, QStringLiteral("错误"));
        dlg.Dispatch(IDCANCEL);
        EXPECT_EQ(dlg.Result(), IDCANCEL);
    }
    EXPECT_EQ(saleRuns, 0);
    // The row names admin, who does not try to log in here, so the refused logins of 小王 were not
    // remembered.
    EXPECT_EQ(LoginRow(), QStringLiteral("admin|管理员|0.0"));
}

TEST_F(LoginFixture, UnopenableDatabaseKeepsTheDialogOpen)
{
    CLoginDialog dlg;
    dlg.m_userName = QStringLiteral("admin");
    dlg.Create();
    // Moved after Create, so the list still offers admin and the failure happens at the login
    // itself.
    ASSERT_TRUE(QFile::rename(folder.SettingsFile(), folder.SettingsFile() + QStringLiteral(".away")));
    TryLogin(dlg, QString());
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_EQ(saleRuns, 0);
    // The power is left empty, so a login that could not read the table grants nothing.
    EXPECT_EQ(Settings().currentUserPower, QString());

    // Opened without it, the dialog says so and has no users to offer.
    boxes.Clear();
    CLoginDialog without;
    without.Create();
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("不能打开数据库")});
    EXPECT_EQ(without.Item<QComboBox>(CLoginDialog::IDC_USER)->count(), 0);
    EXPECT_FALSE(without.IsEnded());
}

TEST_F(LoginFixture, DirectLoginAcrossStarts)
{
    AddUser(QStringLiteral("O'Neil"), password::Hash(QStringLiteral("x'y")).value(), QStringLiteral("普通用户"));
    // Stands in for the login window that InitInstance asks for. It picks the user in the combo
    // box, not by the preset, and logs in with direct login ticked.
    app::SetLoginRunner([&](const QString& preset) {
        CLoginDialog dlg;
        dlg.m_userName = preset;
        dlg.Create();
        dlg.Item<QComboBox>(CLoginDialog::IDC_USER)->setCurrentText(QStringLiteral("O'Neil"));
        TryLogin(dlg, QStringLiteral("x'y"), true);
    });
    {
        // The inner block ends this application object before the next one is made, as separate
        // program starts would.
        CReceiptApp first;
        first.InitInstance();
    }
    EXPECT_EQ(saleRuns, 1);
    EXPECT_EQ(LoginRow(), QStringLiteral("O'Neil|普通用户|1.0"));

    // The next start enters at once, with the same user and power.
    ResetSettings();
    int logins = 0;
    // From here on a login request is merely counted and logs nobody in, so a start that asks
    // cannot raise saleRuns.
    app::SetLoginRunner([&](const QString&) { ++logins; });
    {
        CReceiptApp second;
        second.InitInstance();
    }
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(saleRuns, 2);
    // The settings were reset before this start, so name and power can only have come back from
    // the stored login.
    EXPECT_EQ(Settings().currentUserName, QStringLiteral("O'Neil"));
    EXPECT_EQ(Settings().currentUserPower, QStringLiteral("普通用户"));

    // Logging in again without the tick turns it off: the start after that asks again.
    {
        CLoginDialog again;
        again.m_userName = QStringLiteral("O'Neil");
        again.Create();
        // The same user logs in with the right password, so the missing tick is the one difference
        // that can clear the stored flag.
        TryLogin(again, QStringLiteral("x'y"), false);
        EXPECT_TRUE(again.IsEnded());
    }
    EXPECT_EQ(saleRuns, 3);
    {
        CReceiptApp third;
        third.InitInstance();
    }
    // The third start asked once. As the counting runner does not log in, the number of sale runs
    // stays at 3.
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(saleRuns, 3) << "the login dialog, not the sale window, came first";
    // The runner refers to the local variable logins, so it must be removed before the test
    // returns.
    app::SetLoginRunner({});
}
