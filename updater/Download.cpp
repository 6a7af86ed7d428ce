#include "updater/Download.h"

#include <QFile>
#include <curl/curl.h>
#include <functional>
#include <mutex>

namespace renovex {
namespace {

struct Transfer
{
    std::function<bool(const char*, qint64)> write;
    qint64 received = 0;
    qint64 maxBytes = 0;
    const std::atomic<bool>* stop = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (t->received + n > t->maxBytes)
        return 0;
    t->received += n;
    return t->write(data, n) ? size * count : 0;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    return t->stop && t->stop->load() ? 1 : 0;
}

bool Perform(const QString& address, Transfer& transfer, const DownloadLimits& limits)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    const QByteArray url = address.toUtf8();
    if (url.isEmpty())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    transfer.maxBytes = limits.maxBytes;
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
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

} // namespace

bool DownloadToFile(const QString& address, const QString& path, const DownloadLimits& limits,
                    const std::atomic<bool>* stop)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    Transfer transfer;
    transfer.stop = stop;
    transfer.write = [&file](const char* data, qint64 n) { return file.write(data, n) == n; };
    bool ok = Perform(address, transfer, limits);
    ok = file.flush() && ok;
    file.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool DownloadToMemory(const QString& address, QByteArray& body, const DownloadLimits& limits,
                      const std::atomic<bool>* stop)
{
    body.clear();
    Transfer transfer;
    transfer.stop = stop;
    transfer.write = [&body](const char* data, qint64 n) {
        body.append(data, n);
        return true;
    };
    return Perform(address, transfer, limits);
}

} // namespace renovex
