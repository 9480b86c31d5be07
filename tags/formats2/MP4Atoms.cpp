/*
 * Converts atom names between text and bytes and decodes one atom header at the stream's position;
 * callers that pass check as false must test the returned size themselves.
 */
#include "tags/formats2/MP4Atoms.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Helpers.h"

#include <cstring>

TAtomName AtomName(const QString &text)
{
    // Zeroed first, so a short text is padded with zero bytes: "ab" gives 61 62 00 00.
    TAtomName id{};
    for (int i = 0; i < 4 && i < text.size(); ++i)
        id[size_t(i)] = uint8_t(text[i].unicode() & 0xFF);
    return id;
}

QString AtomNameToString(const TAtomName &name)
{
    QString text;
    for (uint8_t b : name)
        text += QChar(b);
    return text;
}

bool ReadMP4AtomHeader(TStream &stream, TAtomName &type, uint64_t &size, bool &is64, bool check)
{
    type = {};
    size = 0;
    is64 = false;
    const int64_t start = stream.Position();
    const int64_t streamSize = stream.Size();
    if (start >= streamSize)
        return false;
    uint8_t header[8];
    ReadZeroFilled(stream, header, 8);
    size = GetU32BE(header);
    std::memcpy(type.data(), header + 4, 4);
    // A 32-bit size of 1 means the real length follows the name as 64 bits, which makes the header
    // 16 bytes long. The size still counts the whole atom, header included.
    if (size == 1) {
        uint8_t wide[8];
        ReadZeroFilled(stream, wide, 8);
        size = uint64_t(GetU32BE(wide)) << 32 | GetU32BE(wide + 4);
        is64 = true;
    } else if (size == 0) {
        // The last atom of a file may leave its size open: it runs to the end of the file.
        size = uint64_t(streamSize - start);
    }
    if (check) {
        const uint64_t headerSize = is64 ? 16 : 8;
        if (size < headerSize || !FitsWithin(start, size, streamSize))
            throw EMP4Corrupted(QStringLiteral("Corrupted MP4 file. Atom name: ") + AtomNameToString(type));
    }
    return true;
}
