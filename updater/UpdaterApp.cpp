#include "updater/UpdaterApp.h"

#include "updater/Services.h"
#include "updater/Signature.h"
#include "updater/UpdaterDialog.h"
#include "updater/VersionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const QString CUpdaterApp::kRefusal =
    QStringLiteral("本文件为升级模块，无法单独运行！\n请在主程序中运行在线升级功能调用本模块！");

const QString CUpdaterApp::kAlreadyRunning = QStringLiteral("升级程序已经在运行，请等它完成升级后再使用主程序。");

CUpdaterApp::CUpdaterApp(const QString& modulePath) : m_modulePath(modulePath) {}

QString CUpdaterApp::ProgramFolderOf(const QString& modulePath)
{
    if (modulePath.isEmpty())
        return QString();
    const QFileInfo module(modulePath);
    return module.fileName() == QLatin1String("Renovex") ? module.absolutePath() : QString();
}

QString CUpdaterApp::FindVersionFile(const QString& folder)
{
    // Only the program folder's: a version file elsewhere was not left there for this program.
    const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    if (dir.exists(QStringLiteral("Version.txt")))
        return dir.filePath(QStringLiteral("Version.txt"));
    const QStringList found =
        dir.entryList({QStringLiteral("version.txt")}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

void CUpdaterApp::ClearLeftovers(const QString& folder)
{
    const QDir dir(folder);
    bool removed = false;
    auto isFile = [&](const QString& name) {
        struct stat st;
        return ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0 &&
               (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    };
    auto remove = [&](const QString& name) {
        if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) == 0)
            removed = true;
    };
    // A download in progress is "<name>.part" for a name a release may bring; the record of the
    // installed version is written aside under its own name plus ".part".
    const QString suffix = QStringLiteral(".part");
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.endsWith(suffix, Qt::CaseInsensitive) || !isFile(name))
            continue;
        const QString stem = name.chopped(suffix.size());
        if (renovex::IsMainFileName(stem) || renovex::IsInstallableName(stem) ||
            stem.compare(renovex::kInstalledRecord, Qt::CaseInsensitive) == 0)
            remove(name);
    }
    // The backup is a second name of the old program, made just before the new one takes the
    // program's name; with a program in place it is only a leftover.
    const QString backup = renovex::kMainProgram + QStringLiteral(".old");
    if (isFile(backup) && isFile(renovex::kMainProgram))
        remove(backup);
    if (removed)
        renovex::SyncFolder(folder);
}

int CUpdaterApp::InitInstance()
{
    const QString folder = ProgramFolderOf(m_modulePath);
    const QString versionFile = FindVersionFile(folder);
    QFile file(versionFile);
    if (versionFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        renovex::ShowMessage(kRefusal, renovex::Icon::Exclamation);
        return 0;
    }
    file.close();
    // One updater per program folder: a second one would download into the same files. The
    // lock goes with the process, however it ends.
    const QString lockFolder = folder.isEmpty() ? QDir::currentPath() : folder;
    const int lock = ::open(QFile::encodeName(lockFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool locked = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (lock >= 0 && !locked && errno == EWOULDBLOCK) {
        ::close(lock);
        renovex::ShowMessage(kAlreadyRunning, renovex::Icon::Exclamation);
        return 0;
    }
    // What a killed updater left is cleared only by the one that holds the folder: another
    // one's downloads are never touched.
    if (locked)
        ClearLeftovers(lockFolder);
    CUpdaterDialog dialog(folder.isEmpty() ? QDir::currentPath() : folder, versionFile);
    dialog.DoModal();
    if (lock >= 0)
        ::close(lock);
    return 0;
}
