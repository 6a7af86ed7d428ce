#include "updater/Signature.h"

#include "UpdaterConfig.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace renovex {

QByteArray PublicKeyFromHex(const QByteArray& hex)
{
    const QByteArray key = QByteArray::fromHex(hex.trimmed());
    if (hex.trimmed().size() != 2 * crypto_sign_PUBLICKEYBYTES || key.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return key;
}

QByteArray BuildPublicKey()
{
    return PublicKeyFromHex(QByteArrayLiteral(RENOVEX_PUBLIC_KEY_HEX));
}

bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey)
{
    if (sodium_init() < 0)
        return false;
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

FetchResult FetchVerified(const ReleaseFile& file, const QString& folder, const DownloadLimits& limits,
                          const std::atomic<bool>* stop)
{
    if (file.size > limits.maxBytes)
        return FetchResult::TooLarge;
    const QString path = QDir(folder).filePath(file.name);
    const QString part = path + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    // Always a file of its own: a name left by an earlier run may be a link, and writing through
    // it would change a file outside the folder.
    ::unlink(partName.constData());
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno == ENOSPC || errno == EDQUOT ? FetchResult::DiskFull : FetchResult::CannotWrite;
    auto giveUp = [&](FetchResult result) {
        ::close(fd);
        ::unlink(partName.constData());
        return result;
    };
    // Room for the whole file is taken first, so a full disk is known before any byte is fetched.
    const int reserved = file.size > 0 ? ::posix_fallocate(fd, 0, static_cast<off_t>(file.size)) : 0;
    if (reserved == ENOSPC || reserved == EDQUOT)
        return giveUp(FetchResult::DiskFull);
    QByteArray sha256;
    qint64 received = 0;
    switch (DownloadToDescriptor(file.address, fd, file.size, limits.DeadlineMs(file.size), limits, stop, sha256,
                                 received)) {
    case DownloadResult::Done:
        break;
    case DownloadResult::Failed:
        return giveUp(FetchResult::DownloadFailed);
    case DownloadResult::Stalled:
        return giveUp(FetchResult::Stalled);
    case DownloadResult::TimedOut:
        return giveUp(FetchResult::TimedOut);
    case DownloadResult::TooLarge:
        return giveUp(FetchResult::Mismatch);
    case DownloadResult::DiskFull:
        return giveUp(FetchResult::DiskFull);
    case DownloadResult::WriteFailed:
        return giveUp(FetchResult::CannotWrite);
    case DownloadResult::Stopped:
        return giveUp(FetchResult::Stopped);
    }
    if (received != file.size || sha256 != file.sha256)
        return giveUp(FetchResult::Mismatch);
    // A file it replaces keeps its permissions: a program of the folder must still start.
    struct stat replaced;
    if (::lstat(QFile::encodeName(path).constData(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::fchmod(fd, replaced.st_mode & 0777);
    if (::ftruncate(fd, static_cast<off_t>(received)) != 0 || ::fsync(fd) != 0)
        return giveUp(errno == ENOSPC || errno == EDQUOT ? FetchResult::DiskFull : FetchResult::CannotWrite);
    ::close(fd);
    // rename() replaces an earlier file of that name in one step.
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(partName.constData());
        return FetchResult::CannotWrite;
    }
    SyncFolder(folder);
    return FetchResult::Stored;
}

} // namespace renovex
