// A barcode scanner at the real sale window: codes typed by xdotool at a scanner's pace (3 ms a
// key, then Return) into the window on a private X server, with fcitx5's pinyin on in its fields
// as on a shop's till, and by hand (120 ms a key). Skips when Xvfb, fcitx5 or xdotool are missing.
#include "app/AppSettings.h"
#include "controls/SortListCtrl.h"
#include "sale/SaleDialog.h"
#include "tests/support/InputMethodEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::InputMethodEnvironment;
using testing_support::MessageBoxes;
using testing_support::TestFolder;

namespace {

// Null until main has started the environment, and still null when the tests are only listed. It
// points at a local of main that outlives RUN_ALL_TESTS, so nothing here deletes it.
InputMethodEnvironment* g_environment = nullptr;

class ScannerAtTheTill : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so dlg goes first, while the folder and the message
    // box recorder still exist.
    TestFolder folder;
    MessageBoxes boxes;
    std::unique_ptr<CSaleDialog> dlg;

    void SetUp() override
    {
        // The null check has to come before the call to Unavailable. Skipping in SetUp also keeps
        // the test body from running, so the body may count on dlg being set.
        if (!g_environment || !g_environment->Unavailable().isEmpty())
            GTEST_SKIP() << "no X server and input method to type through: "
                         << (g_environment ? g_environment->Unavailable().toStdString() : "not started");
        // Each code is the beginning of the next longer one: 690123, then 6901234567890, then
        // 69012345678901. A lookup that settled for a matching beginning could therefore pick the
        // wrong product. The rows go in before the settings are loaded and the window is created.
        TestFolder::Exec(folder.SettingsFile(),
                         QStringLiteral("insert into PRODUCT_NAME (items, price) values ('6901234567890-可乐', '3.5'), "
                                        "('69012345678901-大瓶可乐', '8'), ('690123-小可乐', '1.5')"));
        LoadSettings();
        Settings().currentUserName = QStringLiteral("admin");
        Settings().currentUserPower = QStringLiteral("管理员");
        Settings().rememberProducts = true;
        dlg = std::make_unique<CSaleDialog>();
        dlg->Create();
        dlg->activateWindow();
        // xdotool is given no window to type into, so its keys go to whichever one has the focus.
        // The window must be active before the product box takes the focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get(), 5000));
        dlg->Item<QComboBox>(CSaleDialog::IDC_PRODUCT)->setFocus();
        QTest::qWait(200);
    }
    // Puts the delay right after the subcommand: {"type", "690123"} with 3 runs "xdotool type
    // --delay 3 690123". A fatal failure in here returns from Keys only; Scan carries on.
    static void Keys(const QStringList& args, int delayMs)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), QStringList(args.first()) << QStringLiteral("--delay")
                                                                           << QString::number(delayMs) << args.mid(1));
        // The window goes on taking the keys as they come, as a till's window does.
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000))
            << args.join(' ').toStdString();
    }
    void Scan(const QString& code, int delayMs = 3)
    {
        Keys({QStringLiteral("type"), code}, delayMs);
        Keys({QStringLiteral("key"), QStringLiteral("Return")}, delayMs);
        // Runs the event loop a little longer, so that what Return sets off has happened before
        // the caller looks at the list.
        QTest::qWait(300);
    }
    int Lines() const { return dlg->Lines()->GetItemCount(); }
    // Column 5 holds the product text. The list must have a row, so the test asserts the line
    // count first.
    QString LastProduct() const { return dlg->Lines()->GetItemText(Lines() - 1, 5); }
    // Counts the rows in the database file, not in the window, so it shows what was really stored.
    int Products() const
    {
        return TestFolder::Query(folder.SettingsFile(), QStringLiteral("select count(*) from PRODUCT_NAME"))
            .value(0)
            .toInt();
    }
};

} // namespace

TEST_F(ScannerAtTheTill, ScansAddTheirProductsAndTypingStaysTyping)
{
    const int products = Products();
    const struct
    {
        const char* code;
        const char* product;
    } scans[] = {{"6901234567890", "6901234567890-可乐"},
                 {"690123", "690123-小可乐"},
                 {"69012345678901", "69012345678901-大瓶可乐"}};
    int lines = 0;
    for (const auto& s : scans) {
        Scan(QString::fromLatin1(s.code));
        // Counts 1, 2, 3 over the scans. A code that was split in two or lost changes the count
        // and stops the test here.
        ASSERT_EQ(Lines(), ++lines) << s.code << " " << boxes.Texts().join('/').toStdString();
        EXPECT_EQ(LastProduct(), QString::fromUtf8(s.product)) << s.code;
        EXPECT_EQ(dlg->Lines()->GetItemText(Lines() - 1, 2), QStringLiteral("1"));
        // Text left in the box would run together with the digits of the next scan.
        EXPECT_EQ(dlg->Item<QComboBox>(CSaleDialog::IDC_PRODUCT)->currentText(), QString());
    }
    EXPECT_TRUE(boxes.Calls().isEmpty()) << boxes.Texts().join('/').toStdString();

    // By hand: the box completes what is typed and Enter adds what it shows.
    Scan(QStringLiteral("7777"), 120);
    // lines stays at 3 from here on, so both this check and the one after the last scan expect 4
    // rows.
    ASSERT_EQ(Lines(), lines + 1) << boxes.Texts().join('/').toStdString();
    EXPECT_EQ(LastProduct(), QStringLiteral("7777"));
    EXPECT_EQ(Products(), products + 1);

    // Like 7777, this code is not among the stored products, but it comes at the scanner's pace.
    // It must bring up one message and add neither a sale line nor a product.
    Scan(QStringLiteral("4006381333931"));
    EXPECT_EQ(Lines(), lines + 1);
    EXPECT_EQ(boxes.Calls().size(), 1);
    EXPECT_EQ(Products(), products + 1);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    InputMethodEnvironment environment;
    // InitGoogleTest has parsed the flags by now. Listing the tests needs no X server, so none is
    // started for it.
    if (!GTEST_FLAG_GET(list_tests)) {
        environment.Start();
        g_environment = &environment;
    }
    // Without a display QApplication could not start, so Qt gets its offscreen platform. This must
    // be set before QApplication is built, because Qt chooses the platform there.
    if (!environment.Unavailable().isEmpty() || GTEST_FLAG_GET(list_tests))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The inner block destroys QApplication before StopAll, so Qt leaves the display while its
    // server is still running.
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tillwright"));
        result = RUN_ALL_TESTS();
    }
    environment.StopAll();
    return result;
}
