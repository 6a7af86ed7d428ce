/*
 * Drives the settings window the way a user would and checks which pages a power gives, where they
 * sit, how a click switches them, how small the window can get and how Esc ends it. Each test
 * stores a power in the global settings before it builds the dialog whose pages depend on it.
 * Create() leaves the window open next to the test's own code, while DoModal() blocks, so what
 * happens there is done in a ModalDriver callback set up beforehand and carried out through
 * captured variables.
 */
#include "admin/SettingsDialog.h"
#include "admin/ProductDialog.h"
#include "admin/ProductPage.h"
#include "admin/UserPage.h"
#include "app/AppSettings.h"
#include "controls/SkinTabCtrl.h"
#include "controls/SortListCtrl.h"
#include "receipt/PrintInfoPage.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MessageBoxes;
using testing_support::ModalDriver;
using testing_support::TestFolder;

namespace {

struct SettingsWindow : ::testing::Test
{
    // Built first and destroyed last, so the folder outlives the message box recorder.
    TestFolder folder;
    MessageBoxes boxes;

    void LogIn(const QString& power)
    {
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = power;
    }
    static QStringList Titles(const CSkinTabCtrl* tabs)
    {
        QStringList titles;
        for (int i = 0; i < tabs->TabBar()->count(); ++i)
            titles << tabs->TabBar()->tabText(i);
        return titles;
    }
    // isVisible() is also false while the window around a page is hidden, so this has to be called
    // with the dialog on screen.
    static QList<bool> Shown(const CSkinTabCtrl* tabs)
    {
        QList<bool> shown;
        for (int i = 0; i < tabs->GetPageCount(); ++i)
            shown << tabs->GetPage(i)->isVisible();
        return shown;
    }
};

} // namespace

TEST_F(SettingsWindow, PagesOfferedByPower)
{
    // The trailing spaces belong to the tab texts and are compared too. 店长 is neither of the other
    // two powers and gets the same two pages as 普通用户.
    const struct
    {
        const char* power;
        QStringList titles;
        bool printInfo;
    } cases[] = {
        {"管理员", {"设置打印信息     ", "设置常用商品名      ", "设置用户(收银员)     "}, true},
        {"普通用户", {"设置常用商品名      ", "设置用户(收银员)     "}, false},
        {"店长", {"设置常用商品名      ", "设置用户(收银员)     "}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.power);
        LogIn(QString::fromUtf8(c.power));
        CSettingsDialog settings;
        QStringList titles;
        // Stays empty if the callback never runs; value(0) of an empty list is false, so that
        // fails below instead of passing.
        QList<bool> shown;
        ModalDriver driver([&](CDialog&) {
            titles = Titles(settings.Tabs());
            shown = Shown(settings.Tabs());
            return static_cast<int>(IDCANCEL);
        });
        settings.DoModal();
        EXPECT_EQ(settings.windowTitle(), QStringLiteral("设置"));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(settings.PrintInfoPage() != nullptr, c.printInfo);
        EXPECT_EQ(settings.Tabs()->GetPage(0),
                  c.printInfo ? static_cast<QWidget*>(settings.PrintInfoPage()) : settings.ProductPage());
        // The first page in front, the others hidden.
        EXPECT_EQ(shown.value(0), true);
        EXPECT_FALSE(shown.mid(1).contains(true));
    }
}

TEST_F(SettingsWindow, PagesShareOneRectangleAndSwitchByClick)
{
    LogIn(QStringLiteral("管理员"));
    CSettingsDialog settings;
    settings.Create();
    QApplication::setActiveWindow(&settings);
    CSkinTabCtrl* tabs = settings.Tabs();
    CSkinTabBar* bar = tabs->TabBar();
    ASSERT_EQ(tabs->GetPageCount(), 3);

    // x = T.left, y = T.bottom + 1, width C.right - T.left - 2, height C.bottom - T.bottom - 3,
    // with T the first tab and C the control's client area, right and bottom edges exclusive.
    const QRect t = bar->tabRect(0).translated(bar->pos());
    // tabRect() counts from the corner of the bar, so pos() was added to get coordinates of the
    // control, where rect() starts at 0,0.
    const QRect c = tabs->rect();
    // QRect::bottom() is one less than top + height, hence the sums. A first tab at 2,2 with
    // height 20 in a control of 400 x 300 gives x 2, y 23, width 396, height 275.
    const QRect expected(t.left(), t.top() + t.height() + 1, c.width() - t.left() - 2,
                         c.height() - (t.top() + t.height()) - 3);
    for (int i = 0; i < tabs->GetPageCount(); ++i)
        EXPECT_EQ(tabs->GetPage(i)->geometry(), expected) << i;

    // Clicking the tab in front changes nothing.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    EXPECT_EQ(tabs->GetShownPage(), 0);
    EXPECT_EQ(Shown(tabs), (QList<bool>{true, false, false}));

    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(tabs->GetShownPage(), 2);
    EXPECT_TRUE(settings.UserPage()->isVisible());
    EXPECT_FALSE(settings.ProductPage()->isVisible());
    EXPECT_EQ(settings.UserPage()->geometry(), expected);

    // The pages fill their lists when the window opens.
    EXPECT_EQ(settings.UserPage()->List()->GetItemCount(), 1);
    EXPECT_TRUE(boxes.Calls().isEmpty());
}

TEST_F(SettingsWindow, FitsTheSmallestScreenAndClosesWithEscape)
{
    LogIn(QStringLiteral("管理员"));
    CSettingsDialog settings;
    settings.Create();
    const QSize minimum = settings.minimumSizeHint();
    EXPECT_LE(minimum.width(), 1000);
    EXPECT_LE(minimum.height(), 700);
    // At its smallest every page still has room for itself.
    settings.resize(minimum);
    // Delivers pending layout work, so the pages are measured at their new size.
    QApplication::processEvents();
    for (int i = 0; i < settings.Tabs()->GetPageCount(); ++i) {
        QWidget* page = settings.Tabs()->GetPage(i);
        EXPECT_GE(page->width(), page->minimumSizeHint().width()) << i;
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << i;
    }
    settings.hide();
    CProductDialog product;
    EXPECT_LE(product.minimumSizeHint().width(), 1000);
    EXPECT_LE(product.minimumSizeHint().height(), 700);

    // Not a dialog result, so a callback that never ran fails the last check.
    int result = -1;
    CSettingsDialog modal;
    ModalDriver driver([&](CDialog& d) {
        QApplication::setActiveWindow(&d);
        // Esc from inside a page closes the whole window; Enter does not.
        QWidget* list = modal.ProductPage()->List();
        // Return is tried before Esc because IsEnded() could not tell the two apart afterwards.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_FALSE(d.IsEnded());
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_TRUE(d.IsEnded());
        // Read before the callback answers IDOK, so the IDCANCEL expected below can only come from
        // the Esc key.
        result = d.Result();
        return static_cast<int>(IDOK);
    });
    modal.DoModal();
    EXPECT_EQ(result, static_cast<int>(IDCANCEL));
}
