#include "platform/net/Download.h"

#include <QSaveFile>
#include <curl/curl.h>
#include <mutex>
#include <optional>

namespace net {
namespace {

std::optional<DownloadLimits>& TestLimits()
{
    static std::optional<DownloadLimits> limits;
    return limits;
}

struct Sink
{
    QSaveFile* file;
    qint64 received = 0;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (sink->received + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    sink->received += n;
    return sink->file->write(data, n) == n ? size * count : 0;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

void SetDefaultLimitsForTests(const DownloadLimits* limits)
{
    if (limits)
        TestLimits() = *limits;
    else
        TestLimits().reset();
}

DownloadLimits DefaultLimits()
{
    return TestLimits().value_or(DownloadLimits{});
}

bool DownloadToFile(const QString& url, const QString& path, const DownloadLimits& limits)
{
    InitCurlOnce();
    const QByteArray address = url.toUtf8();
    if (address.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    Sink sink{&file, 0, limits.maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Only web addresses, also after a redirect: no file://, no other protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);

    if (rc != CURLE_OK || sink.tooLarge) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace net
