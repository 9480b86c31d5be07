/*
 * Converts between QString and single-byte text in Windows-1252 or Latin-1. Both encoders run
 * through encodeSingleByte, which asks a per-character function for the byte and writes '?' where
 * there is none. Decoding needs no replacement, since every byte has a code point.
 */
#include "platform/files/CodePages.h"

#include <array>

namespace {

// Unicode code points of the bytes 0x80..0x9F; the rest of the code page equals ISO-8859-1.
constexpr std::array<char16_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte of a character in Windows-1252, or -1 when the code page lacks it.
int encode1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // The position in the table gives the byte: U+20AC at 0 becomes 0x80, U+2122 at 25 becomes
    // 0x99.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c)
            return int(0x80 + i);
    return -1;
}

// The encode function must return 0 to 255, or a negative number for a character it lacks. A null
// lossless pointer means the caller does not want the answer.
template <typename Encode>
QByteArray encodeSingleByte(const QString &text, bool *lossless, Encode encode)
{
    QByteArray out;
    out.reserve(text.size());
    bool ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = encode(c);
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        ok = false;
        out.append('?');
        // A surrogate pair is one character: one replacement for both halves.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    if (lossless)
        *lossless = ok;
    return out;
}

} // namespace

QString Windows1252ToString(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray StringToWindows1252(const QString &text, bool *lossless)
{
    return encodeSingleByte(text, lossless, encode1252);
}

// Runs the full conversion and keeps only its flag; empty text counts as lossless.
bool IsWindows1252Lossless(const QString &text)
{
    bool lossless = false;
    StringToWindows1252(text, &lossless);
    return lossless;
}

QString Latin1ToString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray StringToLatin1(const QString &text, bool *lossless)
{
    // Unlike Windows-1252, U+0080 to U+009F keep their own values here, and U+20AC becomes '?'.
    return encodeSingleByte(text, lossless, [](char16_t c) { return c <= 0xFF ? int(c) : -1; });
}
