#include "platform/net/Download.h"

#include <QFileInfo>
#include <QSaveFile>
// Calls go through the pointers below; the header's type-checking macros would stand in their way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <optional>

namespace net {
namespace {

// The transfer library, loaded at the first download: the program starts without it and the some
// twenty libraries it brings (TLS, Kerberos, LDAP, SSH), and where it is missing a download fails.
#define TW_CURL_FUNCTIONS(X)                                                                                           \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_perform)                                                                                               \
    X(curl_easy_setopt)                                                                                                \
    X(curl_global_init)

// The function list is expanded here into members and again in Curl() into lookups, so a name
// added to the list gets both, with its type taken from the curl header.
struct CurlLibrary
{
#define TW_CURL_POINTER(name) decltype(&::name) name = nullptr;
    TW_CURL_FUNCTIONS(TW_CURL_POINTER)
#undef TW_CURL_POINTER
    bool loaded = false;
};

// Loaded and set up once, whichever thread downloads first.
const CurlLibrary& Curl()
{
    // A failed load is kept as well: later downloads return false at once and do not try the
    // library again.
    static const CurlLibrary library = [] {
        CurlLibrary l;
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return l;
        bool all = true;
#define TW_CURL_RESOLVE(name)                                                                                          \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                                \
    all = all && l.name;
        TW_CURL_FUNCTIONS(TW_CURL_RESOLVE)
#undef TW_CURL_RESOLVE
        if (all)
            l.curl_global_init(CURL_GLOBAL_DEFAULT);
        // One missing symbol leaves this false, and DownloadToFile then returns before it could
        // call a null pointer.
        l.loaded = all;
        return l;
    }();
    return library;
}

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
    // Checked before writing, so the file never exceeds the limit: with maxBytes 100 and 90
    // received, a piece of 10 is still written and one of 11 stops the transfer.
    if (sink->received + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    sink->received += n;
    return sink->file->write(data, n) == n ? size * count : 0;
}

} // namespace

// The limits are copied, so the caller's object may go afterwards; null brings the built-in values
// back.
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
    const CurlLibrary& lib = Curl();
    if (!lib.loaded)
        return false;
    const QByteArray address = url.toUtf8();
    if (address.isEmpty())
        return false;
    // The name itself is replaced: a link under it is not followed to a file elsewhere, as a
    // save file would (it saves to where a link leads).
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    CURL* curl = lib.curl_easy_init();
    if (!curl)
        return false;
    Sink sink{&file, 0, limits.maxBytes};
    lib.curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Only web addresses, also after a redirect: no file://, no other protocol.
    lib.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib.curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeoutMs));
    lib.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(qMax(1, limits.stallTimeoutMs / 1000)));
    lib.curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferTimeoutMs));
    lib.curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    lib.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    lib.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode rc = lib.curl_easy_perform(curl);
    lib.curl_easy_cleanup(curl);

    if (rc != CURLE_OK || sink.tooLarge) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace net
