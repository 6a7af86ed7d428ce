#include "updater/Signature.h"

#include "UpdaterConfig.h"

#include <QFile>
#include <cstdio>
#include <sodium.h>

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

FetchResult FetchSigned(const QString& address, const QString& path, const QByteArray& publicKey,
                        const DownloadLimits& limits, const std::atomic<bool>* stop)
{
    const QString part = path + QStringLiteral(".part");
    {
        QFile probe(part);
        if (!probe.open(QIODevice::WriteOnly))
            return FetchResult::CannotWrite;
    }
    if (!DownloadToFile(address, part, limits, stop))
        return FetchResult::DownloadFailed;
    DownloadLimits small = limits;
    small.maxBytes = 4096;
    QByteArray signature;
    bool verified = false;
    if (DownloadToMemory(address + QStringLiteral(".sig"), signature, small, stop)) {
        QFile file(part);
        if (file.open(QIODevice::ReadOnly))
            verified = VerifySignature(file.readAll(), signature, publicKey);
    }
    // rename() replaces an earlier file of that name in one step.
    if (!verified || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        return verified ? FetchResult::CannotWrite : FetchResult::SignatureRefused;
    }
    return FetchResult::Stored;
}

} // namespace renovex
