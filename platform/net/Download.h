#pragma once

#include <QString>

// Downloading an address into a local file (HTTP and HTTPS, redirects followed). The file is
// written beside its target under a temporary name and renamed over the target only when the
// whole body arrived, so a failed or cut download never leaves a half file in place. A link
// under the target's name is replaced like a file, never written through.
namespace net {

struct DownloadLimits
{
    int connectTimeoutMs = 5000;
    // A server that sends nothing for this long (no answer at all, or one that stopped) is given up.
    int stallTimeoutMs = 5000;
    // The whole transfer, connecting included; a server that drips its answer ends here.
    int transferTimeoutMs = 20000;
    qint64 maxBytes = 64LL * 1024 * 1024;
};

// Returns true when the body was received in full with a success status and stored at path.
bool DownloadToFile(const QString& url, const QString& path, const DownloadLimits& limits = {});

// Tests shorten the waits of every download that uses the default limits.
void SetDefaultLimitsForTests(const DownloadLimits* limits);
DownloadLimits DefaultLimits();

} // namespace net
