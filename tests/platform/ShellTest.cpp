#include "platform/shell/Shell.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    shell::ThrowOnExitForTests();
    try {
        shell::ExitProcess(3);
        FAIL();
    } catch (const shell::ProcessExit& e) {
        EXPECT_EQ(e.status, 3);
    }
    shell::SetExitHook({});
}
