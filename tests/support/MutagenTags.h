#pragma once
// Tags as mutagen, an independent reader, sees them.

#include "tests/support/TestSupport.h"

#include <QString>

namespace qvtest {

// The text of one ID3v2 frame ("TPE1") of an MP3, the texts of every "COMM" frame joined by
// "|", or "" when the file has no such frame.
inline QString mutagenId3Text(const QString &path, const QString &frame)
{
    static const QString script = QStringLiteral(
        "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
        "print('|'.join(str(f) for f in t.getall(sys.argv[2])), end='')\n");
    return QString::fromUtf8(
        runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, frame}));
}

} // namespace qvtest
