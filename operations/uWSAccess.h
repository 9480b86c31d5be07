#pragma once
// Serialised, rate-limited GET with retries: one request of the process at a time, the starts
// of any two requests at least a second apart (on a monotonic clock, so a clock set back never
// stalls it), at most nine attempts.

#include "operations/uWebAPI.h"

#include <QString>

class TWSAccess {
public:
    static TWSAccess &getInstance();

    static constexpr int kMaxAttempts = 9;

    // The body of the last attempt; RequestSuccess tells whether it is a good reply.
    QString fireRequest(const QString &url, const THttpOptions &options = {});

    bool RequestSuccess() const { return FRequestSuccess; }
    const QString &LastErrormessage() const { return FLastErrorMessage; }
    // Attempts the last request took (for the log and tests).
    int LastAttempts() const { return FLastAttempts; }

private:
    TWSAccess() = default;

    QString FLastErrorMessage;
    bool FRequestSuccess = false;
    int FLastAttempts = 0;
};
