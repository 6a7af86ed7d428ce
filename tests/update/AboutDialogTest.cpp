/*
 * Checks the about window's texts, link, colours and size, what its buttons open, and that the
 * sale window's button leads to it. The fixture replaces the shell's open call with a recorder, so
 * pages and help files end up in a list instead of starting a browser or viewer. Two tests create
 * the dialog without a modal run and inspect or dispatch to it directly; the last goes through a
 * real click and a modal hook.
 */
#include "update/AboutDialog.h"
#include "app/AppSettings.h"
#include "controls/LinkStatic.h"
#include "platform/shell/Shell.h"
#include "sale/SaleDialog.h"
#include "tests/support/TestSupport.h"
#include "update/UpdateCheck.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

// The members are built before the constructor body, so the program folder and message box
// recorder are in place when the hook is set. The hook writes to opened through this, and the
// destructor body removes it before the members go.
struct AboutWindow : ::testing::Test
{
    AboutWindow()
    {
        shell::SetOpenHookForTests([this](const QString& target) {
            opened << target;
            return true;
        });
    }
    ~AboutWindow() override { shell::SetOpenHookForTests({}); }

    TestFolder folder;
    MessageBoxes boxes;
    QStringList opened;
};

} // namespace

TEST_F(AboutWindow, ShowsNameVersionAndTheAlwaysUnderlinedSiteLink)
{
    CAboutDialog about;
    about.Create();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Tillwright"));
    QStringList texts;
    for (QLabel* l : about.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Tillwright 3.5.5 版")));

    auto* link = about.Item<CLinkStatic>(CAboutDialog::IDC_LINK);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), update::SiteAddress());
    EXPECT_EQ(link->GetTarget(), update::SiteAddress());
    EXPECT_EQ(link->GetUnderlineMode(), CLinkStatic::ulAlways);
    EXPECT_TRUE(link->IsUnderlined());
    EXPECT_FALSE(link->toolTip().isEmpty());
    EXPECT_NE(link->toolTip(), update::SiteAddress());

    EXPECT_FALSE(about.GetDlgItem(CAboutDialog::IDC_STATUS)->isVisible());
    EXPECT_EQ(about.GetDlgItemText(IDOK), QStringLiteral("定制软件(&O)"));
    EXPECT_EQ(about.GetDlgItemText(CAboutDialog::IDC_HELP), QStringLiteral("帮助(&H)..."));
    EXPECT_EQ(about.GetDlgItemText(CAboutDialog::IDC_UPDATE), QStringLiteral("在线升级(&U)"));
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(about.palette().color(QPalette::WindowText), QColor(Qt::black));

    // Takes the larger value in each direction: a hint of 300x200 and a minimum of 400x100 give
    // 400x200.
    const QSize least = about.minimumSizeHint().expandedTo(about.minimumSize());
    EXPECT_LE(least.width(), 1000);
    EXPECT_LE(least.height(), 700);
}

TEST_F(AboutWindow, ButtonsOpenThePageAndTheHelpFileAndTheWindowStays)
{
    CAboutDialog about;
    about.Create();
    about.Dispatch(IDOK);
    // IDOK is the custom software button here, so it must not close the window as an OK button
    // would.
    EXPECT_FALSE(about.IsEnded());
    about.Dispatch(CAboutDialog::IDC_HELP);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], update::CustomSoftwarePage());
    // The working directory is the start folder that TestFolder made, so the help path is expected
    // there.
    EXPECT_EQ(opened[1], QDir::current().filePath(QStringLiteral("Tillwright帮助.CHM")));
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(AboutWindow, OpenedFromTheSaleWindowsAboutButton)
{
    Settings().currentUserName = QStringLiteral("admin");
    Settings().currentUserPower = QStringLiteral("管理员");
    LoadSettings();
    CSaleDialog sale;
    sale.Create();
    QString title;
    {
        // Runs inside the click below, while the dialog is modal; the returned IDCANCEL ends that
        // run. If no dialog opens, title stays empty and the last check fails.
        ModalDriver driver([&](CDialog& d) {
            title = d.windowTitle();
            return IDCANCEL;
        });
        qobject_cast<QAbstractButton*>(sale.GetDlgItem(CSaleDialog::IDC_ABOUT))->click();
    }
    EXPECT_EQ(title, QStringLiteral("关于 Tillwright"));
}
