#include "tags/formats2/Base64Stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_BASE64_SSSE3 1
#endif

namespace {

// Source bytes encoded per step: a multiple of 3, so that only the last chunk has padding.
constexpr int64_t kBase64Chunk = 3 * 16 * 1024;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character, -1 outside the alphabet.
struct TBase64Values {
    int8_t of[256];
    constexpr TBase64Values() : of()
    {
        for (int8_t &value : of)
            value = -1;
        for (int i = 0; i < 64; ++i)
            of[uint8_t(kBase64Alphabet[i])] = int8_t(i);
    }
};
constexpr TBase64Values kBase64Values;

// Marks a character outside the alphabet in kBase64Placed: above a group's 24 bits.
constexpr uint32_t kOutsideAlphabet = 0x80000000u;

// Each character's value already shifted to its place among a group's 24 bits, for each of the
// four places: a group is four lookups and three ORs.
struct TBase64Placed {
    uint32_t of[4][256];
    constexpr TBase64Placed() : of()
    {
        for (int place = 0; place < 4; ++place)
            for (int ch = 0; ch < 256; ++ch) {
                const int value = kBase64Values.of[ch];
                of[place][ch] = value < 0 ? kOutsideAlphabet : uint32_t(value) << (18 - 6 * place);
            }
    }
};
constexpr TBase64Placed kBase64Placed;

#ifdef QV_BASE64_SSSE3
#define QV_SSSE3_TARGET __attribute__((target("ssse3")))

// Sixteen characters a step, four groups: a picture's text is hundreds of kilobytes, read at
// every load. Stops before the first 16 characters that are not all of the alphabet, leaving
// them to the group-by-group decoder, so that the result is the same to the byte.
QV_SSSE3_TARGET void decodeSixteenAtATime(const uint8_t *&at, const uint8_t *last, char *&out)
{
    // A character is told by its two nibbles. For each low nibble, a bit for each kind of high
    // nibble (2, 3, 4 or 6, 5 or 7; 0x10 for every other) that makes with it a character outside
    // the alphabet; for each high nibble, its bit: a character is of the alphabet when the two
    // share none.
    const __m128i strangersByLow =
        _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i kindOfHigh =
        _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What a character adds to become its value, by its high nibble; "/" takes the entry
    // before its nibble's ("+" has the nibble's own).
    const __m128i shiftByHigh =
        _mm_setr_epi8(0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i sixBitsPairs = _mm_set1_epi32(0x01400140);    // a * 64 + b in each 16-bit half
    const __m128i twelveBitsPairs = _mm_set1_epi32(0x00011000); // ab * 4096 + cd in each 32 bits
    // The three bytes of each 32-bit group, highest first, packed into the first twelve.
    const __m128i bytesOfGroups = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const uint8_t *in = at;
    char *to = out;
    while (last - in >= 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(c, 4), nibble);
        const __m128i strangers = _mm_and_si128(_mm_shuffle_epi8(strangersByLow, _mm_and_si128(c, nibble)),
                                                _mm_shuffle_epi8(kindOfHigh, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(strangers, _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        const __m128i values = _mm_add_epi8(c, _mm_shuffle_epi8(shiftByHigh, _mm_add_epi8(high, slash)));
        const __m128i groups = _mm_madd_epi16(_mm_maddubs_epi16(values, sixBitsPairs), twelveBitsPairs);
        const __m128i bytes = _mm_shuffle_epi8(groups, bytesOfGroups);
        // Twelve bytes stored as eight and four: nothing is written past what they decode to.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to), bytes);
        const int rest = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
        std::memcpy(to + 8, &rest, 4);
        to += 12;
        in += 16;
    }
    at = in;
    out = to;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Decodes groups of four alphabet characters from at on while there are such groups, leaving
// at and out behind them. Its own function with its own copies of the pointers: stores through
// a char pointer could change any variable that escapes, which the compiler would then reload
// at every byte.
void decodeWholeGroups(const uint8_t *&at, const uint8_t *last, char *&out)
{
#ifdef QV_BASE64_SSSE3
    if (hasSsse3())
        decodeSixteenAtATime(at, last, out);
#endif
    const uint8_t *in = at;
    char *to = out;
    const auto &placed = kBase64Placed.of;
    while (last - in >= 4) {
        const uint32_t v = placed[0][in[0]] | placed[1][in[1]] | placed[2][in[2]] | placed[3][in[3]];
        if (v & kOutsideAlphabet)
            break;
        to[0] = char(v >> 16);
        to[1] = char(v >> 8);
        to[2] = char(v);
        to += 3;
        in += 4;
    }
    at = in;
    out = to;
}

// The two characters of every 12-bit value: half as many lookups and stores as one
// character at a time.
struct TBase64Pairs {
    char of[4096][2];
    constexpr TBase64Pairs() : of()
    {
        for (int i = 0; i < 4096; ++i) {
            of[i][0] = kBase64Alphabet[i >> 6];
            of[i][1] = kBase64Alphabet[i & 63];
        }
    }
};
constexpr TBase64Pairs kBase64Pairs;

} // namespace

void EncodeBase64Stream(TStream &source, TStream &destination)
{
    for (;;) {
        const QByteArray chunk = source.ReadBytes(kBase64Chunk);
        if (chunk.isEmpty())
            return;
        // Written through a pointer into text sized once: pictures run to megabytes.
        QByteArray text((chunk.size() + 2) / 3 * 4, Qt::Uninitialized);
        char *out = text.data();
        const auto *in = reinterpret_cast<const uint8_t *>(chunk.constData());
        const qsizetype whole = chunk.size() / 3 * 3;
        for (qsizetype i = 0; i < whole; i += 3) {
            const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
            std::memcpy(out, kBase64Pairs.of[v >> 12], 2);
            std::memcpy(out + 2, kBase64Pairs.of[v & 0xFFF], 2);
            out += 4;
        }
        if (const qsizetype rest = chunk.size() - whole; rest > 0) {
            uint32_t v = uint32_t(in[whole]) << 16;
            if (rest > 1)
                v |= uint32_t(in[whole + 1]) << 8;
            *out++ = kBase64Alphabet[(v >> 18) & 63];
            *out++ = kBase64Alphabet[(v >> 12) & 63];
            *out++ = rest > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
            *out++ = '=';
        }
        destination.WriteBytes(text);
    }
}

namespace {

// Groups of four alphabet characters decode one to one: when the decoder read every group but
// the last as four such characters (wholeGroups), those groups are the encoding of the bytes
// they gave, and the text is the encoding of all of them when its last group is too.
bool isEncodingOf(const QByteArray &text, const QByteArray &bytes, bool wholeGroups)
{
    if (!wholeGroups || text.size() != (bytes.size() + 2) / 3 * 4)
        return false;
    const qsizetype rest = bytes.size() % 3;
    if (rest == 0)
        return true;
    TMemoryStream last(bytes.right(rest));
    TMemoryStream encoded;
    EncodeBase64Stream(last, encoded);
    return text.right(4) == encoded.Bytes();
}

} // namespace

QByteArray DecodeBase64(const QByteArray &text, bool *exact)
{
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *end = out.data();
    uint32_t group = 0;
    int count = 0;
    auto flush = [&](int chars) {
        // chars sextets give chars - 1 bytes
        const uint32_t v = group << (6 * (4 - chars));
        for (int i = 0; i < chars - 1; ++i)
            *end++ = char(v >> (16 - 8 * i));
        group = 0;
        count = 0;
    };
    const auto *at = reinterpret_cast<const uint8_t *>(text.constData());
    const uint8_t *const last = at + text.size();
    // Where the last group begins in a text of whole groups.
    const uint8_t *const lastGroup = last - std::min<qsizetype>(text.size(), 4);
    bool wholeGroups = true;
    while (at < last) {
        // Groups of four characters of the alphabet: the common case.
        if (count == 0) {
            decodeWholeGroups(at, last, end);
            if (at == last)
                break;
        }
        if (at < lastGroup)
            wholeGroups = false;
        const uint8_t ch = *at++;
        if (ch == '=') {
            if (count >= 2)
                flush(count);
            continue;
        }
        const int v = kBase64Values.of[ch];
        if (v < 0)
            continue;
        group = group << 6 | uint32_t(v);
        if (++count == 4)
            flush(4);
    }
    if (count >= 2)
        flush(count);
    out.truncate(end - out.constData());
    if (exact)
        *exact = isEncodingOf(text, out, wholeGroups);
    return out;
}

void DecodeBase64Stream(TStream &source, TStream &destination)
{
    destination.WriteBytes(DecodeBase64(source.ReadBytes(source.Size() - source.Position())));
}
