#pragma once
// One HTTP GET over libcurl: synchronous, usable on any thread, every outcome in the returned
// object (nothing shared between calls).

#include <QString>

#include <atomic>
#include <QStringConverter>

// The text a failed request returns in place of a body.
inline const QString kWebApiError = QStringLiteral("[TWebAPI]Error");

struct THttpResult {
    // The reply body decoded with the requested encoding, or kWebApiError when there was no
    // usable reply (no connection, TLS refused, time-out, body over the cap).
    QString text = kWebApiError;
    // 0 when no reply came.
    int statusCode = 0;
    QString statusText;
    // "Name: value" CR LF per header line of the final reply, in the order received.
    QString headers;
    // The body was longer than kMaxReplyBytes: the request counts as failed.
    bool bodyTooLarge = false;
    // What went wrong, for the log; empty on a reply.
    QString error;

    bool gotReply() const { return statusCode != 0; }
};

struct THttpOptions {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    // PEM bundle of trusted authorities; empty: the system's.
    QString caBundle;
    // Plain http is refused unless the caller's own host is an http one.
    bool allowPlainHttp = false;
    int connectTimeoutSeconds = 15;
    int totalTimeoutSeconds = 60;
    // Set by another thread to stop the request: a transfer under way is abandoned within a
    // second and no further attempt starts. None: the request runs to its end.
    const std::atomic_bool *cancelled = nullptr;
};

// Replies are small JSON documents: anything larger is refused rather than held in memory.
inline constexpr qsizetype kMaxReplyBytes = 4 * 1024 * 1024;
inline constexpr long kMaxRedirects = 5;

// GET url. HTTP error statuses (4xx, 5xx) are replies: their pages are returned as text with
// the status set. A certificate that validation rejects is always refused, and redirects
// stay on the allowed protocols.
THttpResult HttpGet(const QString &url, const THttpOptions &options = {});
