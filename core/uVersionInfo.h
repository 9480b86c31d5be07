#pragma once
// The program's version, compiled in from the build, and the text the log and the about box show.

#include <QString>
#include <functional>

class TVersionInfo {
public:
    // The four version numbers; raises EQvError when the build gave none that fit in 16 bits.
    static void GetVersion(int &aMajor, int &aMinor, int &aRelease, int &aBuild);
    // "major.minor.release.build".
    static QString VersionStr();
    // The text that reader gives, or "4.x" when it fails; AppVersion reads VersionStr this way.
    static QString VersionOrFallback(const std::function<QString()> &reader);
};

// The program's version text, read once; "4.x" when the version cannot be read.
QString AppVersion();
