#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

namespace renovex {

struct DownloadLimits
{
    int connectTimeoutMs = 10000;
    // A transfer slower than a byte a second for this long is given up.
    int stallTimeoutMs = 30000;
    qint64 maxBytes = 512LL * 1024 * 1024;
};

// Downloads an address (HTTP or HTTPS, redirects followed) into a file, which is removed again
// when the download does not complete. A set stop flag abandons it.
bool DownloadToFile(const QString& address, const QString& path, const DownloadLimits& limits,
                    const std::atomic<bool>* stop = nullptr);
// The same into memory, for small files.
bool DownloadToMemory(const QString& address, QByteArray& body, const DownloadLimits& limits,
                      const std::atomic<bool>* stop = nullptr);

} // namespace renovex
