// Typing through a real input method: fcitx5 with pinyin, on a private X server (Xvfb) and a
// private D-Bus session, keys sent as a keyboard sends them (xdotool). When any of these cannot
// be started the tests skip. Every wait has a deadline.
#include "controls/AutoComboBox.h"
#include "controls/NumericKeyFilter.h"
#include "platform/window/Dialog.h"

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

using Clock = std::chrono::steady_clock;

// A child process started with its standard output on a pipe, ended by its own id.
struct Child
{
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args)
{
    Child child;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (child.pid < 0)
        close(pipeFds[0]);
    else
        child.out = pipeFds[0];
    return child;
}

// The first line the child writes, or "" when none comes before the deadline.
std::string FirstLine(const Child& child, std::chrono::milliseconds within)
{
    const auto deadline = Clock::now() + within;
    std::string line;
    while (Clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left))) <= 0)
            continue;
        char c = 0;
        if (read(child.out, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::string();
}

// Waits for the child to end; false when it has not by the deadline.
bool Ended(pid_t pid, std::chrono::milliseconds within, int* status)
{
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        usleep(20000);
    }
    return false;
}

void Stop(Child& child)
{
    if (child.pid <= 0)
        return;
    int status = 0;
    kill(child.pid, SIGTERM);
    if (!Ended(child.pid, std::chrono::seconds(3), &status)) {
        kill(child.pid, SIGKILL);
        Ended(child.pid, std::chrono::seconds(3), &status);
    }
    if (child.out >= 0)
        close(child.out);
    child = Child();
}

// Xvfb, a D-Bus session and fcitx5 with pinyin switched on, all in a folder of their own.
class InputMethodEnvironment
{
public:
    bool Start()
    {
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        const QDir dir(m_dir.path());
        for (const char* sub : {"config/fcitx5", "data", "cache", "runtime"})
            dir.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Pinyin next to the keyboard, and on from the start in every field that takes it.
        Write(dir.filePath("config/fcitx5/profile"), "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                                     "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                                     "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                                     "[GroupOrder]\n0=Default\n");
        Write(dir.filePath("config/fcitx5/config"), "[Behavior]\nActiveByDefault=True\n");
        SetEnv("XDG_CONFIG_HOME", dir.filePath("config"));
        SetEnv("XDG_DATA_HOME", dir.filePath("data"));
        SetEnv("XDG_CACHE_HOME", dir.filePath("cache"));
        SetEnv("XDG_RUNTIME_DIR", dir.filePath("runtime"));

        m_xvfb = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (m_xvfb.pid < 0)
            return Fail("Xvfb cannot be started (xvfb)");
        const std::string display = FirstLine(m_xvfb, std::chrono::seconds(10));
        if (display.empty())
            return Fail("Xvfb gave no display");
        SetEnv("DISPLAY", QStringLiteral(":") + QString::fromStdString(display));

        m_dbus = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        if (m_dbus.pid < 0)
            return Fail("dbus-daemon cannot be started");
        const std::string address = FirstLine(m_dbus, std::chrono::seconds(10));
        if (address.empty())
            return Fail("dbus-daemon gave no address");
        SetEnv("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));

        m_fcitx = Spawn({"fcitx5"});
        if (m_fcitx.pid < 0)
            return Fail("fcitx5 cannot be started (fcitx5, fcitx5-pinyin)");
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        bool ready = false;
        while (!ready && Clock::now() < deadline) {
            Child remote = Spawn({"fcitx5-remote"});
            int status = 0;
            if (remote.pid > 0 && Ended(remote.pid, std::chrono::seconds(3), &status))
                ready = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            else if (remote.pid > 0)
                Stop(remote);
            if (remote.out >= 0)
                close(remote.out);
            if (!ready)
                usleep(200000);
        }
        if (!ready)
            return Fail("fcitx5 did not come up within 15 s");
        Child probe = Spawn({"xdotool", "version"});
        int status = 0;
        if (probe.pid < 0 || !Ended(probe.pid, std::chrono::seconds(5), &status) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return Fail("xdotool cannot be run");
        if (probe.out >= 0)
            close(probe.out);
        SetEnv("QT_IM_MODULE", "fcitx");
        SetEnv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    void StopAll()
    {
        Stop(m_fcitx);
        Stop(m_dbus);
        Stop(m_xvfb);
    }

    const QString& Unavailable() const { return m_unavailable; }

private:
    bool Fail(const char* why)
    {
        m_unavailable = QString::fromUtf8(why);
        StopAll();
        return false;
    }
    static void SetEnv(const char* name, const QString& value) { qputenv(name, value.toLocal8Bit()); }
    static void Write(const QString& path, const char* text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }

    QTemporaryDir m_dir;
    Child m_xvfb;
    Child m_dbus;
    Child m_fcitx;
    QString m_unavailable;
};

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
