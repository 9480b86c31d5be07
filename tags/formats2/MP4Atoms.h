#pragma once
// The atoms of MP4 files at their simplest: the 4-byte name, reading a header, and the error
// of a damaged atom tree. Shared by the tag library and the stream-fact reader.

#include "platform/base/uExceptions.h"
#include "platform/files/Stream.h"

#include <QString>
#include <array>
#include <cstdint>

using TAtomName = std::array<uint8_t, 4>;

// The 4-byte ID of a text: the low byte of each of its first four characters ("©nam" is A9 "nam").
TAtomName AtomName(const QString &text);
QString AtomNameToString(const TAtomName &name);

class EMP4Corrupted : public EQvError {
public:
    using EQvError::EQvError;
    QString className() const override { return QStringLiteral("EMP4Corrupted"); }
};

// Reads an atom header at the position: false at the end of the stream. With check, a size
// below the header or beyond the stream raises EMP4Corrupted.
bool ReadMP4AtomHeader(TStream &stream, TAtomName &type, uint64_t &size, bool &is64, bool check);
