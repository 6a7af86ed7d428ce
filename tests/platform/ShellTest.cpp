#include "platform/shell/Shell.h"

#include <QList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>

TEST(Shell, SecondGuardOfTheSameNameFindsTheFirst)
{
    QTemporaryDir dir;
    shell::SingleInstanceGuard::SetLockFolderForTests(dir.path());
    {
        shell::SingleInstanceGuard first(QStringLiteral("Tillwright"));
        ASSERT_EQ(first.Acquire(), shell::SingleInstanceGuard::Result::Acquired);
        shell::SingleInstanceGuard second(QStringLiteral("Tillwright"));
        EXPECT_EQ(second.Acquire(), shell::SingleInstanceGuard::Result::AlreadyRunning);
    }
    // Once the first copy has ended, a new start succeeds.
    shell::SingleInstanceGuard again(QStringLiteral("Tillwright"));
    EXPECT_EQ(again.Acquire(), shell::SingleInstanceGuard::Result::Acquired);
    shell::SingleInstanceGuard::SetLockFolderForTests(QString());
}

TEST(Shell, ExitGoesThroughTheHook)
{
    QList<int> asked;
    shell::SetExitHook([&](int status) {
        asked << status;
        throw std::runtime_error("left through the hook");
    });
    EXPECT_THROW(shell::ExitProcess(3), std::runtime_error);
    EXPECT_EQ(asked, QList<int>{3});
    // Back to the hook every test runs with.
    shell::ThrowOnExitForTests();
    EXPECT_THROW(shell::ExitProcess(4), shell::ProcessExit);
}

// Without a hook the process ends at once with the status: nothing registered to run at exit runs.
TEST(ShellDeathTest, ExitEndsTheProcessAtOnceWithoutAHook)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::SetExitHook({});
            std::atexit([] { std::fputs("exit handlers ran", stderr); });
            shell::ExitProcess(7);
        },
        testing::ExitedWithCode(7), testing::Not(testing::HasSubstr("exit handlers ran")));
    shell::ThrowOnExitForTests();
}
