#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

namespace renovex {

struct DownloadLimits
{
    int connectTimeoutMs = 5000;
    // A transfer slower than a byte a second for this long is given up: a server that accepts
    // and never answers, or stops part-way.
    int stallTimeoutMs = 8000;
    // The largest file a release may hold.
    qint64 maxBytes = 512LL * 1024 * 1024;
    // Every download ends within a time that fits its size: this floor, plus the time the file
    // takes at the slowest rate still worth waiting for.
    int deadlineFloorMs = 20000;
    qint64 minBytesPerSecond = 32 * 1024;

    qint64 DeadlineMs(qint64 size) const { return deadlineFloorMs + size * 1000 / qMax<qint64>(1, minBytesPerSecond); }
};

enum class DownloadResult
{
    Done,
    Failed,   // no connection, an error answer, or the transfer broke off
    Stalled,  // the server stopped sending
    TimedOut, // not done within the deadline
    TooLarge, // the server sent more than was allowed
    DiskFull, // the disk took no more
    WriteFailed,
    Stopped // the stop flag was set
};

// Downloads an address (HTTP or HTTPS, redirects followed) into an open file descriptor, at
// most maxBytes, within deadlineMs. The SHA-256 of what arrived goes to sha256, its size to
// received. A set stop flag abandons it.
DownloadResult DownloadToDescriptor(const QString& address, int fd, qint64 maxBytes, qint64 deadlineMs,
                                    const DownloadLimits& limits, const std::atomic<bool>* stop, QByteArray& sha256,
                                    qint64& received);

} // namespace renovex
