#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLockFile;

namespace shell {

// The guard that keeps a second copy of the program from running. It holds a lock file in the
// user's runtime folder for the life of the process.
class SingleInstanceGuard
{
public:
    enum class Result
    {
        Acquired, // this is the only copy
        AlreadyRunning,
        Failed // the lock could not be created at all
    };

    explicit SingleInstanceGuard(const QString& name);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    Result Acquire();
    QString LockPath() const;

    // Tests put the lock somewhere of their own.
    static void SetLockFolderForTests(const QString& folder);

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
};

// Ends the process at once with the given status. Every "end now" of the program goes here,
// so that a test can catch it instead of losing its own process.
[[noreturn]] void ExitProcess(int status);

// A test installs a hook that throws (or otherwise leaves) instead of exiting.
using ExitHook = std::function<void(int status)>;
void SetExitHook(ExitHook hook);

// Thrown by the standard test hook, carrying the status the program asked for.
struct ProcessExit
{
    int status;
};
void ThrowOnExitForTests();

// File operations. All return true on success.
bool FileExists(const QString& path);
bool DeleteFile(const QString& path);
bool CopyFile(const QString& from, const QString& to, bool overwrite);
bool MoveFile(const QString& from, const QString& to);
// The file goes to the desktop's trash; pathInTrash, when given, says where it went.
bool MoveToTrash(const QString& path, QString* pathInTrash = nullptr);

// Opens a file or address with the desktop's default handler, without waiting.
using OpenHook = std::function<bool(const QString& target)>;
bool OpenWithDefaultHandler(const QString& target);
void SetOpenHookForTests(OpenHook hook);

// Starts a program without waiting for it. Returns false when it could not be started.
using StartHook = std::function<bool(const QString& program, const QStringList& args)>;
bool StartProgram(const QString& program, const QStringList& args = {});
void SetStartHookForTests(StartHook hook);

// Starts the first desktop calculator found; false when there is none.
bool StartCalculator();

} // namespace shell
