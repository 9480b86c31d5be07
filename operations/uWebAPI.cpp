/*
 * Performs one blocking GET on a libcurl handle of its own and folds the outcome into a
 * THttpResult. While the transfer runs, libcurl passes header lines and body chunks to the
 * callbacks here, which gather them in a ReplyCollector on HttpGet's stack; another callback polls
 * the cancel flag. Afterwards HttpGet looks at the size cap, then at the transfer code, and only
 * then fills in status, headers and text. The only state shared between calls is the flag guarding
 * libcurl's global set-up.
 */
#include "operations/uWebAPI.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <memory>
#include <mutex>

namespace {

// Concurrent first callers wait in call_once until the set-up has finished, so no handle is
// created before it.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

// The body stays as raw bytes until the transfer ends, because a chunk may stop in the middle of a
// multi-byte character.
struct ReplyCollector {
    QByteArray body;
    bool tooLarge = false;
    int statusCode = 0;
    QString statusText;
    QString headers;
};

size_t collectBody(char *data, size_t size, size_t count, void *context)
{
    auto *reply = static_cast<ReplyCollector *>(context);
    const size_t bytes = size * count;
    // A reply of exactly the cap passes: with 4,194,000 bytes held, a chunk of 304 is taken and
    // one of 305 is refused.
    if (reply->body.size() + static_cast<qsizetype>(bytes) > kMaxReplyBytes) {
        // libcurl reports the abort as a mere write error; this flag lets HttpGet name the real
        // cause.
        reply->tooLarge = true;
        return 0; // aborts the transfer
    }
    reply->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// Header lines arrive one by one; a status line starts the headers of a new reply (after a
// redirect or a 100 Continue), so only the final reply's lines are kept.
size_t collectHeader(char *data, size_t size, size_t count, void *context)
{
    auto *reply = static_cast<ReplyCollector *>(context);
    const size_t bytes = size * count;
    const QString line = QString::fromLatin1(data, static_cast<qsizetype>(bytes)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" has no third part, so
        // its text is empty.
        const QStringList parts = line.split(QLatin1Char(' '));
        reply->statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        reply->statusText = parts.size() > 2 ? parts.mid(2).join(QLatin1Char(' ')) : QString();
        reply->headers.clear();
    } else if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            reply->headers +=
                line.left(colon) + QStringLiteral(": ") + line.mid(colon + 1).trimmed() + QStringLiteral("\r\n");
    }
    return bytes;
}

// libcurl's progress callback, called about once a second and on every transfer step: a
// non-zero answer abandons the transfer.
int abandonWhenCancelled(void *cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic_bool *>(cancelled)->load() ? 1 : 0;
}

} // namespace

THttpResult HttpGet(const QString &url, const THttpOptions &options)
{
    // The result starts out as a failure (kWebApiError, status 0), so the early returns below only
    // add the reason.
    THttpResult result;
    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = QStringLiteral("The HTTP client could not be created");
        return result;
    }
    ReplyCollector reply;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caBundle = options.caBundle.toLocal8Bit();
    const char *protocols = options.allowPlainHttp ? "http,https" : "https";

    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same list, so an https address cannot lead to plain http unless the caller
    // allowed it.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(options.totalTimeoutSeconds));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L); // time-outs must not raise signals in threads
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBundle.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    if (options.cancelled) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abandonWhenCancelled);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(options.cancelled));
        // Progress reports are off by default; without this line the cancel callback would not be
        // called.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(handle);
    // Must precede the test of code, which is an error as well when collectBody stops the
    // transfer.
    if (reply.tooLarge) {
        result.bodyTooLarge = true;
        result.error = QStringLiteral("The reply is larger than %1 bytes").arg(kMaxReplyBytes);
        return result;
    }
    if (code != CURLE_OK) {
        // libcurl may leave the buffer empty; the general text for the code then stands in.
        result.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        return result;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    result.statusCode = static_cast<int>(status);
    result.statusText = reply.statusText;
    result.headers = reply.headers;
    QStringDecoder decoder(options.encoding);
    result.text = decoder.decode(reply.body);
    return result;
}
