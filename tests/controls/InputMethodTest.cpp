// Typing through a real input method: fcitx5 with pinyin, on a private X server (Xvfb) and a
// private D-Bus session, keys sent as a keyboard sends them (xdotool). When any of these cannot
// be started the tests skip. Every wait has a deadline.
#include "controls/AutoComboBox.h"
#include "controls/NumericKeyFilter.h"
#include "platform/window/Dialog.h"
#include "tests/support/InputMethodEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using testing_support::InputMethodEnvironment;

InputMethodEnvironment* g_environment = nullptr;

// A window with a completing product box, a quantity field and a plain text field.
class EntryDialog : public CDialog
{
public:
    EntryDialog()
    {
        auto* layout = new QVBoxLayout(this);
        product = new CAutoComboBox(this);
        product->setProperty("id", 1009);
        quantity = new QLineEdit(this);
        quantity->setProperty("id", 1005);
        remark = new QLineEdit(this);
        remark->setProperty("id", 1017);
        layout->addWidget(product);
        layout->addWidget(quantity);
        layout->addWidget(remark);
        resize(300, 120);
    }
    CAutoComboBox* product;
    QLineEdit* quantity;
    QLineEdit* remark;

protected:
    bool OnInitDialog() override
    {
        SetNumericFields(*this, {1005}, kDecimalKeys);
        return CDialog::OnInitDialog();
    }
    bool PreTranslateMessage(QKeyEvent* event) override { return FilterNumericKey(*this, event); }
};

class RealInputMethod : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_environment || !g_environment->Unavailable().isEmpty())
            GTEST_SKIP() << "no input method to type through: "
                         << (g_environment ? g_environment->Unavailable().toStdString() : "not started");
        dlg.Create();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, 5000));
    }

    // Keys as the keyboard sends them, to the focused window; e.g. Keys({"type", "ke"}), Keys({"key", "space"}).
    static void Keys(const QStringList& args)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      QStringList(args.first()) << QStringLiteral("--delay") << QStringLiteral("40") << args.mid(1));
        ASSERT_TRUE(xdotool.waitForFinished(5000)) << args.join(' ').toStdString();
        QTest::qWait(100);
    }
    // Pinyin followed by a space, which commits the first candidate.
    static void Pinyin(const QString& letters)
    {
        Keys({QStringLiteral("type"), letters});
        Keys({QStringLiteral("key"), QStringLiteral("space")});
    }
    static bool Becomes(const std::function<QString()>& text, const QString& expected)
    {
        return QTest::qWaitFor([&] { return text() == expected; }, 3000);
    }
    // Focuses a text field and waits until the input method has pinyin on in it.
    static bool FocusWithPinyin(QWidget* field)
    {
        field->setFocus();
        return QTest::qWaitFor(
            [] {
                QProcess remote;
                remote.start(QStringLiteral("fcitx5-remote"), QStringList());
                return remote.waitForFinished(2000) && remote.readAllStandardOutput().trimmed() == "2";
            },
            5000);
    }
    // What the input method commits for the pinyin, typed into the plain field.
    QString Commit(const QString& letters)
    {
        dlg.remark->clear();
        if (!FocusWithPinyin(dlg.remark))
            return QStringLiteral("(pinyin not on)");
        Pinyin(letters);
        (void)QTest::qWaitFor([&] { return !dlg.remark->text().isEmpty(); }, 3000);
        return dlg.remark->text();
    }

    EntryDialog dlg;
};

} // namespace

TEST_F(RealInputMethod, CompletionAfterBackspaceFollowsTheCommits)
{
    const QString ke = Commit(QStringLiteral("ke"));
    const QString kou = Commit(QStringLiteral("kou"));
    ASSERT_EQ(ke.size(), 1) << "pinyin did not commit one character for ke: " << ke.toStdString();
    ASSERT_EQ(kou.size(), 1) << kou.toStdString();
    // As 可口可乐 and 可乐.
    const QString longer = ke + kou + ke + QStringLiteral("乐");
    dlg.product->addItems({longer, ke + QStringLiteral("乐")});
    dlg.product->setCurrentIndex(-1);
    ASSERT_TRUE(FocusWithPinyin(dlg.product));
    auto text = [&] { return dlg.product->currentText(); };

    Pinyin(QStringLiteral("ke"));
    ASSERT_TRUE(Becomes(text, longer)) << text().toStdString();
    Keys({QStringLiteral("key"), QStringLiteral("BackSpace")});
    ASSERT_TRUE(Becomes(text, ke)) << text().toStdString();
    Pinyin(QStringLiteral("kou"));
    EXPECT_TRUE(Becomes(text, longer)) << text().toStdString();
    EXPECT_EQ(dlg.product->lineEdit()->selectedText(), ke + QStringLiteral("乐"));
}

TEST_F(RealInputMethod, NumberFieldsTakeKeysNotPinyin)
{
    // Pinyin is on in the window's text fields.
    ASSERT_EQ(Commit(QStringLiteral("ke")).size(), 1);
    dlg.quantity->clear();
    dlg.quantity->setFocus();
    QTest::qWait(100);
    Keys({QStringLiteral("type"), QStringLiteral("1.5")});
    EXPECT_TRUE(Becomes([&] { return dlg.quantity->text(); }, QStringLiteral("1.5")))
        << dlg.quantity->text().toStdString();
    Pinyin(QStringLiteral("yi"));
    Keys({QStringLiteral("type"), QStringLiteral("2")});
    EXPECT_TRUE(Becomes([&] { return dlg.quantity->text(); }, QStringLiteral("1.52")))
        << dlg.quantity->text().toStdString();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    InputMethodEnvironment environment;
    // Listing the tests needs no input method.
    if (!GTEST_FLAG_GET(list_tests)) {
        environment.Start();
        g_environment = &environment;
    }
    if (!environment.Unavailable().isEmpty() || GTEST_FLAG_GET(list_tests))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    environment.StopAll();
    return result;
}
