#include "updater/Download.h"

#include <QElapsedTimer>
#include <cerrno>
#include <curl/curl.h>
#include <mutex>
#include <sodium.h>
#include <unistd.h>

namespace renovex {
namespace {

struct Transfer
{
    int fd = -1;
    qint64 received = 0;
    qint64 maxBytes = 0;
    qint64 deadlineMs = 0;
    QElapsedTimer clock;
    const std::atomic<bool>* stop = nullptr;
    crypto_hash_sha256_state hash;
    int writeErrno = 0;
    bool tooLarge = false;
    bool timedOut = false;
    bool stopped = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (t->received + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    for (qint64 done = 0; done < n;) {
        const ssize_t w = ::write(t->fd, data + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            t->writeErrno = w < 0 ? errno : ENOSPC;
            return 0;
        }
        done += w;
    }
    crypto_hash_sha256_update(&t->hash, reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(n));
    t->received += n;
    return size * count;
}

// Called at least once a second, also while the server sends nothing.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->stop && t->stop->load()) {
        t->stopped = true;
        return 1;
    }
    if (t->clock.elapsed() > t->deadlineMs) {
        t->timedOut = true;
        return 1;
    }
    return 0;
}

} // namespace

DownloadResult DownloadToDescriptor(const QString& address, int fd, qint64 maxBytes, qint64 deadlineMs,
                                    const DownloadLimits& limits, const std::atomic<bool>* stop, QByteArray& sha256,
                                    qint64& received)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    received = 0;
    sha256.clear();
    const QByteArray url = address.toUtf8();
    if (url.isEmpty() || sodium_init() < 0)
        return DownloadResult::Failed;
    CURL* curl = curl_easy_init();
    if (!curl)
        return DownloadResult::Failed;
    Transfer t;
    t.fd = fd;
    t.maxBytes = maxBytes;
    t.deadlineMs = deadlineMs;
    t.stop = stop;
    t.clock.start();
    crypto_hash_sha256_init(&t.hash);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    // A server that stops sending: under one byte a second for the stall time ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(qMax(1, limits.stallTimeoutMs / 1000)));
    // The overall deadline is kept by the progress callback, so that it can be told apart from
    // a stall; libcurl's own limit is a backstop a little later.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(qMin<qint64>(deadlineMs + 5000, LONG_MAX)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = curl_easy_perform(curl);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_cleanup(curl);
    received = t.received;
    if (t.stopped)
        return DownloadResult::Stopped;
    if (t.timedOut)
        return DownloadResult::TimedOut;
    if (t.tooLarge)
        return DownloadResult::TooLarge;
    if (t.writeErrno == ENOSPC || t.writeErrno == EDQUOT)
        return DownloadResult::DiskFull;
    if (t.writeErrno != 0)
        return DownloadResult::WriteFailed;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return connectTime > 0 ? DownloadResult::Stalled : DownloadResult::Failed;
    if (rc != CURLE_OK)
        return DownloadResult::Failed;
    sha256.resize(crypto_hash_sha256_BYTES);
    crypto_hash_sha256_final(&t.hash, reinterpret_cast<unsigned char*>(sha256.data()));
    return DownloadResult::Done;
}

} // namespace renovex
