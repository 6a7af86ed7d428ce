#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "updater/Download.h"

namespace renovex {

// The build's public key (32 bytes), empty when none was configured.
QByteArray BuildPublicKey();
// 64 hex digits to a 32-byte key; empty when the text is not one.
QByteArray PublicKeyFromHex(const QByteArray& hex);

// True when signature is a detached Ed25519 signature of data by the key.
bool VerifySignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

enum class FetchResult
{
    Stored,
    DownloadFailed,
    CannotWrite,     // the program folder does not take the file
    SignatureRefused // missing, malformed or not made by the key
};

// Downloads an address to path + ".part", fetches its signature from the address + ".sig",
// and only when the signature holds renames it to path. Nothing unchecked stays behind.
FetchResult FetchSigned(const QString& address, const QString& path, const QByteArray& publicKey,
                        const DownloadLimits& limits, const std::atomic<bool>* stop = nullptr);

} // namespace renovex
