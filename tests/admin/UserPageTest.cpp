/*
 * Drives the user page by command ids and real double clicks, then checks the message boxes, the
 * list and the USER table against each other. A dialog opens inside the call that triggers it, so
 * a ModalDriver must exist beforehand to fill it in and close it, while MessageBoxes records the
 * texts shown on the way. The fixture sets the running user's name and power before a test creates
 * its page. Rows written straight to the table reach an existing page through FillList, and rows
 * seeded before Create are in its first list.
 */
#include "admin/UserPage.h"
#include "admin/MasterList.h"
#include "admin/Password.h"
#include "admin/UserDialogs.h"
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

struct UserPageFixture : ::testing::Test
{
    TestFolder folder;
    MessageBoxes boxes;

    UserPageFixture()
    {
        // These settings describe the running user, apart from the USER table: the name decides
        // which row counts as in use, the power whether the commands work. A test that needs
        // another power sets it before it creates its page.
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
    }

    // Each row comes back as one string with its columns joined by a bar, as "admin|管理员". The
    // order by userId keeps the rows in the order they were added, so tests can pick them by
    // index.
    QStringList Users() const
    {
        return TestFolder::Query(folder.SettingsFile(), QStringLiteral("select name, power from USER order by userId"));
    }
    QString Code(const QString& name) const
    {
        // A quote in the name is doubled for the SQL literal: O'Neil becomes O''Neil. When no row
        // matches, value(0) gives an empty string instead of failing.
        return TestFolder::Query(folder.SettingsFile(),
                                 QStringLiteral("select code from USER where name='%1'")
                                     .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''"))))
            .value(0);
    }
    void Seed(const QString& name, const QString& password, const QString& power)
    {
        // The three values go into one arg() call, so a % followed by a digit in a name is not
        // taken for a placeholder. The name alone has its quotes doubled; power must contain none.
        TestFolder::Exec(
            folder.SettingsFile(),
            QStringLiteral("insert into USER (name, code, power) values ('%1', '%2', '%3')")
                .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''")), *password::Hash(password), power));
    }
};

// A real double click on the user name of a row of the list.
void DoubleClick(CSortListCtrl* list, int row)
{
    // visualItemRect gives viewport coordinates, so the click must be sent to the viewport and not
    // to the list itself.
    const QPoint at = list->visualItemRect(list->item(row, 1)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Replaces the whole text at once without key events, so key filters play no part in these tests.
void Type(CDialog& d, int id, const QString& text)
{
    d.Item<QLineEdit>(id)->setText(text);
}

// Fills the add dialog and presses 添加; returns whether it ended.
ModalDriver AddDriver(QString name, QString pw, QString confirm, int power, int* ended)
{
    // The texts are captured by value because the driver outlives this function's parameters. The
    // counter is the caller's and must live as long as the driver.
    return ModalDriver([=](CDialog& d) {
        auto* add = dynamic_cast<CAddUserDialog*>(&d);
        if (!add)
            return static_cast<int>(IDOK);
        Type(d, CAddUserDialog::IDC_NAME, name);
        Type(d, CAddUserDialog::IDC_PASSWORD, pw);
        Type(d, CAddUserDialog::IDC_CONFIRM, confirm);
        // Index 0 is 管理员 and index 1 is 普通用户.
        d.Item<QComboBox>(CAddUserDialog::IDC_POWER)->setCurrentIndex(power);
        // A refused input leaves the dialog open, and IsEnded tells the two outcomes apart. The
        // IDCANCEL returned afterwards closes a refused dialog and does not undo an accepted one.
        d.Dispatch(IDOK);
        if (d.IsEnded())
            ++*ended;
        return static_cast<int>(IDCANCEL);
    });
}

} // namespace

// The cases share one page and one table, so their order counts: three refusals leave one row,
// then the two accepted names make it two and three.
TEST_F(UserPageFixture, AddingUsers)
{
    CUserPage page;
    page.Create();
    CSortListCtrl* list = page.List();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("admin"));
    EXPECT_EQ(list->GetItemText(0, 2), QStringLiteral("管理员"));

    const struct
    {
        const char* name;
        const char* password;
        const char* confirm;
        const char* message; // nullptr: added
    } cases[] = {
        {"", "a", "a", "用户名不能为空!"},
        {"admin", "a", "a", "此用户名已存在,请选择其它用户名!"},
        {"小王", "a", "b", "两次输入的密码不同!"},
        {"O'Neil", "it's", "it's", nullptr},
        {"Admin", "", "", nullptr}, // names compare exactly; an empty password is fine
    };
    for (const auto& c : cases) {
        boxes.Clear();
        int ended = 0;
        auto driver = AddDriver(QString::fromUtf8(c.name), QString::fromUtf8(c.password), QString::fromUtf8(c.confirm),
                                1, &ended);
        page.Dispatch(IDOK);
        SCOPED_TRACE(c.name);
        if (c.message) {
            EXPECT_EQ(boxes.Texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(boxes.Calls().value(0).caption, QStringLiteral("注意"));
            // The complaint appears while the dialog stays open, so the user can correct the
            // input.
            EXPECT_EQ(ended, 0);
        } else {
            EXPECT_TRUE(boxes.Calls().isEmpty());
            EXPECT_EQ(ended, 1);
            // The new row is selected at the end of the list.
            EXPECT_EQ(list->GetSelectionMark(), list->GetItemCount() - 1);
            EXPECT_EQ(list->GetItemText(list->GetItemCount() - 1, 1), QString::fromUtf8(c.name));
        }
    }
    // The refused names left no row behind.
    EXPECT_EQ(Users(), (QStringList{QStringLiteral("admin|管理员"), QStringLiteral("O'Neil|普通用户"),
                                    QStringLiteral("Admin|普通用户")}));
    const QString code = Code(QStringLiteral("O'Neil"));
    // The stored code must be a hash that does not show the password, and the quote in "it's" must
    // reach the hash unchanged for Verify to succeed.
    EXPECT_TRUE(password::IsHashed(code));
    EXPECT_FALSE(code.contains(QStringLiteral("it's")));
    EXPECT_TRUE(password::Verify(QStringLiteral("it's"), code));
}

TEST_F(UserPageFixture, ModifyingKeepsOneAdministrator)
{
    CUserPage page;
    page.Create();
    CSortListCtrl* list = page.List();

    boxes.Clear();
    // No driver exists yet: without a selection the command must stop at the message and open no
    // dialog.
    page.Dispatch(CUserPage::IDC_MODIFY); // nothing selected
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("请选择您要修改的行!")});

    // The only administrator cannot become ordinary; the box goes back to 管理员.
    list->SetSelectionMark(0);
    // Starts at -1, so a driver that never ran cannot pass for the expected index 0.
    int combo = -1;
    {
        // The enclosing block ends this driver before the loop below makes its own. The combo box
        // is read after Dispatch while the dialog is still there: it was set to 1 and must be back
        // at 0.
        ModalDriver driver([&](CDialog& d) {
            d.Item<QComboBox>(CModifyUserDialog::IDC_POWER)->setCurrentIndex(1);
            d.Dispatch(IDOK);
            combo = d.Item<QComboBox>(CModifyUserDialog::IDC_POWER)->currentIndex();
            return static_cast<int>(IDCANCEL);
        });
        boxes.Clear();
        page.Dispatch(CUserPage::IDC_MODIFY);
    }
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("系统中必须保留至少一个管理员!")});
    EXPECT_EQ(combo, 0);

    // With a second administrator it works; the old password must match; empty new passwords
    // give an empty password.
    Seed(QStringLiteral("老板"), QStringLiteral("boss"), QStringLiteral("管理员"));
    // Seed went past the page, so the list needs refilling before row 1 exists.
    page.FillList();
    list->SetSelectionMark(1);
    const struct
    {
        const char* oldPassword;
        const char* newPassword;
        const char* confirm;
        QStringList messages;
    } cases[] = {
        {"bos", "", "", {"旧密码错误!"}},
        {"boss", "a", "b", {"两次输入的新密码不同!"}},
        {"boss", "", "", {"用户信息修改成功！下次登录时生效！"}},
    };
    // The selection is set once, so it must survive the refused attempts. "bos" fails on the old
    // password, "boss" with a and b fails on the confirmation, and the last case passes both
    // checks.
    for (const auto& c : cases) {
        ModalDriver driver([&](CDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(CModifyUserDialog::IDC_NAME), QStringLiteral("老板"));
            Type(d, CModifyUserDialog::IDC_OLD_PASSWORD, QString::fromUtf8(c.oldPassword));
            Type(d, CModifyUserDialog::IDC_PASSWORD, QString::fromUtf8(c.newPassword));
            Type(d, CModifyUserDialog::IDC_CONFIRM, QString::fromUtf8(c.confirm));
            // Ordinary is allowed now because admin remains an administrator.
            d.Item<QComboBox>(CModifyUserDialog::IDC_POWER)->setCurrentIndex(1);
            d.Dispatch(IDOK);
            return static_cast<int>(IDCANCEL);
        });
        boxes.Clear();
        page.Dispatch(CUserPage::IDC_MODIFY);
        EXPECT_EQ(boxes.Texts(), c.messages) << c.oldPassword;
    }
    EXPECT_EQ(Users().value(1), QStringLiteral("老板|普通用户"));
    EXPECT_TRUE(password::Verify(QString(), Code(QStringLiteral("老板"))));
    EXPECT_EQ(list->GetSelectionMark(), 1);
    // The running program keeps its power.
    EXPECT_EQ(Settings().currentUserPower, QStringLiteral("管理员"));
}

TEST_F(UserPageFixture, DeletingUsers)
{
    // Seeded before Create, which gives the rows admin, 甲 and O'Neil without a refill.
    Seed(QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("普通用户"));
    Seed(QStringLiteral("O'Neil"), QStringLiteral("2"), QStringLiteral("普通用户"));
    CUserPage page;
    page.Create();
    CSortListCtrl* list = page.List();
    ASSERT_EQ(list->GetItemCount(), 3);

    QString typed;
    // One driver serves all cases. It reads typed by reference, so typed must be set before each
    // Dispatch.
    ModalDriver driver([&](CDialog& d) {
        EXPECT_TRUE(d.windowTitle().startsWith(QStringLiteral("删除用户：")));
        Type(d, CDeleteUserDialog::IDC_PASSWORD, typed);
        d.Dispatch(IDOK);
        return static_cast<int>(IDCANCEL);
    });

    // The first four cases delete nothing and keep three rows. In the IDNO case the right password
    // is ready, so the answer alone keeps the row.
    const struct
    {
        int row;
        int answer;
        const char* password;
        QStringList messages;
        int rowsAfter;
        int selectedAfter;
    } cases[] = {
        {-1, IDYES, "", {"请选择您要删除的行!"}, 3, -1},
        {0, IDYES, "", {"当前用户“ admin ”正在使用无法删除!"}, 3, 0},
        {2, IDNO, "2", {"真的要删除用户“ O'Neil ”吗？"}, 3, 2},
        {2, IDYES, "x", {"真的要删除用户“ O'Neil ”吗？", "密码错误!"}, 3, 2},
        // Deleting the last row selects the new last row.
        {2, IDYES, "2", {"真的要删除用户“ O'Neil ”吗？"}, 2, 1},
    };
    for (const auto& c : cases) {
        list->SetSelectionMark(c.row);
        typed = QString::fromUtf8(c.password);
        boxes.Clear();
        // The question box opens inside Dispatch, so its answer has to be set first.
        boxes.Answer(c.answer);
        page.Dispatch(CUserPage::IDC_DELETE);
        SCOPED_TRACE(c.row);
        EXPECT_EQ(boxes.Texts(), c.messages);
        EXPECT_EQ(list->GetItemCount(), c.rowsAfter);
        EXPECT_EQ(list->GetSelectionMark(), c.selectedAfter);
    }
    EXPECT_EQ(Users(), (QStringList{QStringLiteral("admin|管理员"), QStringLiteral("甲|普通用户")}));

    // The last administrator stays, even when the running power is older than the table.
    Seed(QStringLiteral("老板"), QStringLiteral("3"), QStringLiteral("管理员"));
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER set power='普通用户' where name='admin'"));
    page.FillList();
    // O'Neil is gone, so the rows are admin, 甲 and 老板, and row 2 is now the one administrator in
    // the table. The commands still work because the running power in Settings is unchanged.
    list->SetSelectionMark(2);
    boxes.Clear();
    boxes.Answer(IDYES);
    // The right password, so a refusal cannot be blamed on it.
    typed = QStringLiteral("3");
    page.Dispatch(CUserPage::IDC_DELETE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("系统中必须保留至少一个管理员!")});
    EXPECT_EQ(Users().size(), 3);
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER where name='老板'"));

    // The last remaining user stays.
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("delete from USER where name='甲'"));
    page.FillList();
    // Row 0 is also the user in use. The message expected below means that the count of users is
    // checked before that.
    list->SetSelectionMark(0);
    boxes.Clear();
    page.Dispatch(CUserPage::IDC_DELETE);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("当前只有一个用户不能再删除了!")});
}

TEST_F(UserPageFixture, DoubleClickOnARowModifiesThatUser)
{
    Seed(QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("普通用户"));
    CUserPage page;
    page.Create();
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    QStringList modified;
    ModalDriver driver([&](CDialog& d) {
        // The name and power the dialog was opened with show which row was meant. Clicking row 1
        // and then row 0 shows that the click picks the row, not an earlier selection.
        if (auto* modify = dynamic_cast<CModifyUserDialog*>(&d))
            modified << modify->m_name + QLatin1Char('|') + modify->m_powerText;
        return static_cast<int>(IDCANCEL);
    });
    DoubleClick(page.List(), 1);
    EXPECT_EQ(modified, QStringList{QStringLiteral("甲|普通用户")});
    DoubleClick(page.List(), 0);
    EXPECT_EQ(modified, (QStringList{QStringLiteral("甲|普通用户"), QStringLiteral("admin|管理员")}));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(UserPageFixture, OrdinaryUsersOnlyCancelDirectLogin)
{
    // Must come before Create, as the buttons are checked right after it.
    Settings().currentUserPower = QStringLiteral("普通用户");
    TestFolder::Exec(folder.SettingsFile(), QStringLiteral("update USER_SET set directLogin=1 where id=1"));
    CUserPage page;
    page.Create();
    for (int id :
         {static_cast<int>(IDOK), static_cast<int>(CUserPage::IDC_MODIFY), static_cast<int>(CUserPage::IDC_DELETE)})
        EXPECT_FALSE(page.Item<QAbstractButton>(id)->isEnabled()) << id;
    EXPECT_TRUE(page.Item<QAbstractButton>(CUserPage::IDC_CANCEL_DIRECT)->isEnabled());

    int opened = 0;
    ModalDriver driver([&](CDialog&) {
        ++opened;
        return static_cast<int>(IDCANCEL);
    });
    DoubleClick(page.List(), 0);
    EXPECT_EQ(opened, 0);
    // The commands themselves refuse, however they arrive.
    Seed(QStringLiteral("甲"), QStringLiteral("1"), QStringLiteral("普通用户"));
    page.FillList();
    // With a row selected, a command that got past the power check would go on to a dialog or a
    // question. No dialog and no message therefore means that the power stopped it.
    SelectListRow(page.List(), 1);
    for (int id :
         {static_cast<int>(IDOK), static_cast<int>(CUserPage::IDC_MODIFY), static_cast<int>(CUserPage::IDC_DELETE)})
        page.Dispatch(id);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_EQ(Users().size(), 2);

    page.Dispatch(CUserPage::IDC_CANCEL_DIRECT);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("设置成功！")});
    // The query returns the number as floating-point text, so a cleared flag reads "0.0".
    EXPECT_EQ(TestFolder::Query(folder.SettingsFile(), QStringLiteral("select directLogin from USER_SET where id=1")),
              QStringList{QStringLiteral("0.0")});
}
