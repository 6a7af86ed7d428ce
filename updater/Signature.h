#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "updater/Download.h"
#include "updater/VersionFile.h"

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
    Stalled,
    TimedOut,
    TooLarge, // the release names a file over the size cap
    DiskFull,
    CannotWrite, // the program folder does not take the file
    Mismatch,    // what arrived is not the file the signed version file describes
    Stopped
};

// Downloads a release file to folder/<name>.part and, only when its size and SHA-256 are the
// ones signed for it, moves it to folder/<name>. The file is on disk before the move and the
// move is on disk before this returns. Nothing unchecked stays behind.
FetchResult FetchVerified(const ReleaseFile& file, const QString& folder, const DownloadLimits& limits,
                          const std::atomic<bool>* stop = nullptr);

// Makes the renames and removals in a folder durable.
bool SyncFolder(const QString& folder);

} // namespace renovex
