/*
 * Turns the four build-time version numbers into one dotted text, which AppVersion computes on
 * first call and then keeps. A number out of range raises an exception, which the fallback wrapper
 * replaces with a fixed text.
 */
#include "core/uVersionInfo.h"

#include "platform/base/uExceptions.h"
#include "qv_version.h"

// "+ 0" keeps the build going when the project gives fewer than four numbers.
static constexpr int kVersion[4] = {QV_VERSION_MAJOR + 0, QV_VERSION_MINOR + 0, QV_VERSION_PATCH + 0,
                                    QV_VERSION_TWEAK + 0};

void TVersionInfo::GetVersion(int &aMajor, int &aMinor, int &aRelease, int &aBuild)
{
    // All four are checked before an output is written, so a throw leaves the caller's variables
    // untouched. 65535 passes, 65536 throws.
    for (int n : kVersion) {
        if (n < 0 || n > 0xFFFF)
            throw EQvError(QStringLiteral("FileVersionInfo failed: (%1) %2")
                               .arg(n)
                               .arg(QStringLiteral("version number out of range")));
    }
    aMajor = kVersion[0];
    aMinor = kVersion[1];
    aRelease = kVersion[2];
    aBuild = kVersion[3];
}

QString TVersionInfo::VersionStr()
{
    int major = 0, minor = 0, release = 0, build = 0;
    GetVersion(major, minor, release, build);
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

QString TVersionInfo::VersionOrFallback(const std::function<QString()> &reader)
{
    try {
        return reader();
    } catch (...) {
        // Whatever the reader throws ends here, so AppVersion caches this text for the rest of the
        // process.
        return QStringLiteral("4.x");
    }
}

QString AppVersion()
{
    // Never destroyed: the log asks for it while the process ends.
    static const QString *version = new QString(TVersionInfo::VersionOrFallback(&TVersionInfo::VersionStr));
    return *version;
}
