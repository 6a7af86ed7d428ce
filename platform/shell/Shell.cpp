#include "platform/shell/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>

namespace shell {
namespace {

QString& LockFolderOverride()
{
    static QString folder;
    return folder;
}

ExitHook& TheExitHook()
{
    static ExitHook hook;
    return hook;
}

OpenHook& TheOpenHook()
{
    static OpenHook hook;
    return hook;
}

StartHook& TheStartHook()
{
    static StartHook hook;
    return hook;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& name) : m_name(name) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

void SingleInstanceGuard::SetLockFolderForTests(const QString& folder)
{
    LockFolderOverride() = folder;
}

QString SingleInstanceGuard::LockPath() const
{
    QString folder = LockFolderOverride();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(m_name + QStringLiteral(".lock"));
}

SingleInstanceGuard::Result SingleInstanceGuard::Acquire()
{
    m_lock = std::make_unique<QLockFile>(LockPath());
    // A lock left by a copy that crashed is taken over: QLockFile checks the owner's process.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Result::Acquired;
    const auto error = m_lock->error();
    m_lock.reset();
    return error == QLockFile::LockFailedError ? Result::AlreadyRunning : Result::Failed;
}

void ExitProcess(int status)
{
    if (TheExitHook())
        TheExitHook()(status);
    std::_Exit(status);
}

void SetExitHook(ExitHook hook)
{
    TheExitHook() = std::move(hook);
}

void ThrowOnExitForTests()
{
    SetExitHook([](int status) { throw ProcessExit{status}; });
}

bool FileExists(const QString& path)
{
    return QFile::exists(path);
}

bool DeleteFile(const QString& path)
{
    return QFile::remove(path);
}

bool CopyFile(const QString& from, const QString& to, bool overwrite)
{
    if (overwrite && QFile::exists(to) && !QFile::remove(to))
        return false;
    return QFile::copy(from, to);
}

bool MoveFile(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

namespace {

// Makes the folder and any missing parents private to the user, as the desktop's data and trash
// folders are to be made.
bool MakePrivateFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !MakePrivateFolder(parent))
        return false;
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(path).isDir();
}

// files/<name> of a trash folder: the home trash ("Trash") or one at the top of another disk
// (".Trash-<uid>", ".Trash/<uid>").
bool InATrashFolder(const QString& path)
{
    QDir files = QFileInfo(path).absoluteDir();
    if (files.dirName() != QLatin1String("files"))
        return false;
    QDir trash = files;
    if (!trash.cdUp())
        return false;
    const QString name = trash.dirName();
    if (name == QLatin1String("Trash") || name.startsWith(QLatin1String(".Trash-")))
        return true;
    return trash.cdUp() && trash.dirName() == QLatin1String(".Trash");
}

} // namespace

bool MoveToTrash(const QString& path, QString* pathInTrash)
{
    // Qt makes only the last folder of the home trash; on an account whose data folder does not
    // exist yet it would put files/ and info/ into the current folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QString trash = QDir(data).filePath(QStringLiteral("Trash"));
        MakePrivateFolder(QDir(trash).filePath(QStringLiteral("files")));
        MakePrivateFolder(QDir(trash).filePath(QStringLiteral("info")));
    }
    QString moved;
    if (!QFile::moveToTrash(path, &moved))
        return false;
    if (!InATrashFolder(moved)) {
        // Not where a file manager looks: put it back rather than leave it lost.
        const QFileInfo stray(moved);
        QFile::rename(moved, path);
        QFile::remove(
            QDir(stray.absolutePath()).filePath(QStringLiteral("../info/%1.trashinfo").arg(stray.fileName())));
        return false;
    }
    if (pathInTrash)
        *pathInTrash = moved;
    return true;
}

bool OpenWithDefaultHandler(const QString& target)
{
    if (TheOpenHook())
        return TheOpenHook()(target);
    const QUrl url = QUrl::fromUserInput(target, QDir::currentPath(), QUrl::AssumeLocalFile);
    return QDesktopServices::openUrl(url);
}

void SetOpenHookForTests(OpenHook hook)
{
    TheOpenHook() = std::move(hook);
}

bool StartProgram(const QString& program, const QStringList& args)
{
    if (TheStartHook())
        return TheStartHook()(program, args);
    return QProcess::startDetached(program, args);
}

bool StartCalculator()
{
    for (const char* name : {"gnome-calculator", "kcalc", "mate-calc", "galculator", "xcalc"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty())
            return StartProgram(program);
    }
    return false;
}

void SetStartHookForTests(StartHook hook)
{
    TheStartHook() = std::move(hook);
}

} // namespace shell
