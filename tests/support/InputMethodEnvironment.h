/*
 * Starts a display server, a message bus and an input method daemon in that order, each found
 * through environment variables set from the one before. Spawn puts a child's output on a pipe,
 * FirstLine takes the display number or bus address from it, and Ended and Stop bound the waiting
 * for its exit. A failed step in Start records its reason and stops what already runs; after a
 * success the caller ends the processes with StopAll. The variables are set for the whole test
 * process and stay set afterwards.
 */
#pragma once

// A real input method for the tests that type through one: fcitx5 with pinyin, on a private X
// server (Xvfb) and a private D-Bus session, keys sent as a keyboard sends them (xdotool). When
// any of these cannot be started, Unavailable() says why and the tests skip. Every wait has a
// deadline.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {
namespace input_method_detail {

using Clock = std::chrono::steady_clock;

// A child process started with its standard output on a pipe, ended by its own id.
struct Child
{
    pid_t pid = -1;
    int out = -1;
};

// Returns pid -1 and out -1 when the pipe or the program cannot be started. Otherwise the caller
// owns both: the process has to be waited for and the descriptor closed.
inline Child Spawn(const std::vector<std::string>& args)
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
    // The pointers lead into args, which outlives the call; the list has to end with a null
    // pointer.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, or a read would not see the end of the
    // output when the child exits.
    close(pipeFds[1]);
    if (child.pid < 0)
        close(pipeFds[0]);
    else
        child.out = pipeFds[0];
    return child;
}

// The first line the child writes, or "" when none comes before the deadline.
inline std::string FirstLine(const Child& child, std::chrono::milliseconds within)
{
    const auto deadline = Clock::now() + within;
    std::string line;
    while (Clock::now() < deadline) {
        pollfd p{child.out, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Time may run out between the loop's test and this call. The lower bound of 1 ms matters
        // because a negative timeout makes poll wait without end.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left))) <= 0)
            continue;
        char c = 0;
        // One byte at a time, so nothing after the newline is taken from the pipe. A line cut off
        // by the child's end or the deadline counts as none.
        if (read(child.out, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::string();
}

// Waits for the child to end; false when it has not by the deadline.
inline bool Ended(pid_t pid, std::chrono::milliseconds within, int* status)
{
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended but leaves
        // *status untouched. Once this returns true the id must not be signalled, since the system
        // may give it to another process.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        usleep(20000);
    }
    return false;
}

// Asks politely first and kills after 3 s; the second wait also collects the killed process. The
// child is reset at the end, so calling this again does nothing.
inline void Stop(Child& child)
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

} // namespace input_method_detail

// Xvfb, a D-Bus session and fcitx5 with pinyin switched on, all in a folder of their own.
class InputMethodEnvironment
{
    using Clock = input_method_detail::Clock;
    using Child = input_method_detail::Child;

public:
    bool Start()
    {
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        const QDir dir(m_dir.path());
        for (const char* sub : {"config/fcitx5", "data", "cache", "runtime"})
            dir.mkpath(QString::fromLatin1(sub));
        // The runtime folder is meant to be accessible to its owner alone, and programs may reject
        // it otherwise.
        QFile::setPermissions(dir.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Pinyin next to the keyboard, and on from the start in every field that takes it.
        Write(dir.filePath("config/fcitx5/profile"), "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                                     "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                                     "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                                     "[GroupOrder]\n0=Default\n");
        Write(dir.filePath("config/fcitx5/config"), "[Behavior]\nActiveByDefault=True\n");
        // Children get the environment as it is when they are spawned, so these must be set before
        // the first one starts. They keep the user's own settings out of the test.
        SetEnv("XDG_CONFIG_HOME", dir.filePath("config"));
        SetEnv("XDG_DATA_HOME", dir.filePath("data"));
        SetEnv("XDG_CACHE_HOME", dir.filePath("cache"));
        SetEnv("XDG_RUNTIME_DIR", dir.filePath("runtime"));

        // With -displayfd, Xvfb picks a free display itself and writes its number to descriptor 1,
        // which is the pipe. A line "99" becomes DISPLAY ":99".
        m_xvfb =
            input_method_detail::Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (m_xvfb.pid < 0)
            return Fail("Xvfb cannot be started (xvfb)");
        const std::string display = input_method_detail::FirstLine(m_xvfb, std::chrono::seconds(10));
        if (display.empty())
            return Fail("Xvfb gave no display");
        SetEnv("DISPLAY", QStringLiteral(":") + QString::fromStdString(display));

        // Without --nofork the daemon could leave the spawned process behind, and Stop would then
        // signal the wrong id.
        m_dbus = input_method_detail::Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        if (m_dbus.pid < 0)
            return Fail("dbus-daemon cannot be started");
        const std::string address = input_method_detail::FirstLine(m_dbus, std::chrono::seconds(10));
        if (address.empty())
            return Fail("dbus-daemon gave no address");
        SetEnv("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address));

        m_fcitx = input_method_detail::Spawn({"fcitx5"});
        if (m_fcitx.pid < 0)
            return Fail("fcitx5 cannot be started (fcitx5, fcitx5-pinyin)");
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        bool ready = false;
        // A started daemon is not yet ready to answer, so its remote tool is run until it exits
        // with 0, with 200 ms between tries. A hanging try is stopped after 3 s.
        while (!ready && Clock::now() < deadline) {
            Child remote = input_method_detail::Spawn({"fcitx5-remote"});
            int status = 0;
            if (remote.pid > 0 && input_method_detail::Ended(remote.pid, std::chrono::seconds(3), &status))
                ready = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            else if (remote.pid > 0)
                input_method_detail::Stop(remote);
            // Stop has already closed the pipe of a hanging try and set out to -1, so nothing is
            // closed twice.
            if (remote.out >= 0)
                close(remote.out);
            if (!ready)
                usleep(200000);
        }
        if (!ready)
            return Fail("fcitx5 did not come up within 15 s");
        Child probe = input_method_detail::Spawn({"xdotool", "version"});
        int status = 0;
        if (probe.pid < 0 || !input_method_detail::Ended(probe.pid, std::chrono::seconds(5), &status) ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return Fail("xdotool cannot be run");
        if (probe.out >= 0)
            close(probe.out);
        // Qt reads these while the application object is built, so Start() has to run before that.
        SetEnv("QT_IM_MODULE", "fcitx");
        SetEnv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    void StopAll()
    {
        // The input method goes first because it uses the bus and the display.
        input_method_detail::Stop(m_fcitx);
        input_method_detail::Stop(m_dbus);
        input_method_detail::Stop(m_xvfb);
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

} // namespace testing_support
