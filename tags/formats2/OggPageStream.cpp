/*
 * Reads, checks and builds Ogg pages. On the reading side readHeader leaves the stream at a page's
 * data and nextPage copies the page or its data from there, so FStream's position decides which
 * page comes next. On the writing side a layout function chooses the lacing values and writePages
 * adds headers, data and checksums, taking the stream's identity from FirstOGGHeader, which the
 * constructor reads. The checksum code has a table version and a faster folding version with equal
 * results, and a shortcut for changing four bytes of a page already summed.
 */
#include "tags/formats2/OggPageStream.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/ByteReader.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Eight tables, so that the checksum takes eight bytes a step: Table[k][i] is the remainder of
// byte i followed by k zero bytes.
struct TCrcTables {
    std::array<std::array<uint32_t, 256>, 8> Table{};
    constexpr TCrcTables()
    {
        // Each byte starts in the top eight bits and is shifted out, the polynomial being added
        // for each 1 that leaves. For i = 1 the bit leaves on the eighth shift, so Table[0][1] is
        // 0x04C11DB7.
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            Table[0][i] = r;
        }
        // One more zero byte shifts the remainder by eight bits, and Table[0] reduces the byte
        // that leaves at the top. Table[k - 1] must therefore be complete before Table[k].
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                Table[k][i] = (Table[k - 1][i] << 8) ^ Table[0][Table[k - 1][i] >> 24];
    }
};
constexpr TCrcTables kCrc;

void putLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

bool TOggHeader::HasCapturePattern() const
{
    return std::memcmp(ID.data(), "OggS", 4) == 0;
}

int TOggHeader::DataSize() const
{
    int size = 0;
    for (int i = 0; i < Segments; ++i)
        size += LacingValues[i];
    return size;
}

void TOggHeader::Decode(const uint8_t *bytes, int available)
{
    std::memcpy(ID.data(), bytes, 4);
    StreamVersion = bytes[4];
    TypeFlag = bytes[5];
    AbsolutePosition = int64_t(GetU64LE(bytes + 6));
    Serial = GetU32LE(bytes + 14);
    PageNumber = GetU32LE(bytes + 18);
    Checksum = GetU32LE(bytes + 22);
    Segments = bytes[26];
    // Lacing values that could not be read stay 0, so a cut table lowers DataSize while Segments
    // keeps the stored count. With 30 bytes available and Segments at 10, three values are copied.
    LacingValues.fill(0);
    const int present = std::min<int>(Segments, std::max(0, available - kOggHeaderSize));
    std::memcpy(LacingValues.data(), bytes + kOggHeaderSize, size_t(present));
}

void TOggHeader::Encode(uint8_t *out) const
{
    std::memcpy(out, ID.data(), 4);
    out[4] = StreamVersion;
    out[5] = TypeFlag;
    for (int i = 0; i < 8; ++i)
        out[6 + i] = uint8_t(uint64_t(AbsolutePosition) >> (8 * i));
    putLe32(out + 14, Serial);
    putLe32(out + 18, PageNumber);
    putLe32(out + 22, Checksum);
    out[26] = Segments;
    std::memcpy(out + kOggHeaderSize, LacingValues.data(), Segments);
}

uint32_t OggCrcByTables(const uint8_t *data, int64_t size, uint32_t crc)
{
    const auto &t = kCrc.Table;
    for (; size >= 8; size -= 8, data += 8) {
        // The running checksum is added to the first four bytes, after which all eight bytes can
        // be looked up independently. data[0] has seven bytes behind it in this step and takes
        // t[7], data[7] has none and takes t[0].
        const uint32_t a = crc ^ (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][data[4]]
              ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ *data) & 0xFF];
    return crc;
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_OGG_CRC_CLMUL 1

// x^n modulo the polynomial.
constexpr uint64_t xPowerModulo(int n)
{
    // Multiplies by x once a round and reduces. For n = 32 the bit reaches the top after 31 rounds
    // and the last one turns it into 0x04C11DB7.
    uint32_t r = 1;
    for (int i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

// Below this many bytes the tables are as quick.
constexpr int64_t kClmulMinimum = 64;

// Lets these functions use the instructions without enabling them for the whole build, so they may
// run only after hasClmul has said yes.
#define QV_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// Fold constants: moving a block on by 16 bytes, and by 64 bytes (see fold).
constexpr uint64_t kBy16High = xPowerModulo(128 + 64), kBy16Low = xPowerModulo(128);
// 64 bytes are 512 bits, and the high half of a block stands another 64 bits further up, hence the
// two exponents.
constexpr uint64_t kBy64High = xPowerModulo(512 + 64), kBy64Low = xPowerModulo(512);

QV_CLMUL_TARGET __m128i reverseBytes(__m128i v)
{
    // The arguments run from the highest byte down, so input byte 0 lands in the register's top
    // byte.
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// A 16-byte block as a polynomial, its first byte highest.
QV_CLMUL_TARGET __m128i loadBlock(const uint8_t *p)
{
    return reverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// a moved on by the bits that k stands for (its high half x^(n+64) mod P, its low x^n mod P),
// plus next: a = H x^64 + L becomes H (x^(n+64) mod P) + L (x^n mod P), two 64 x 32-bit products.
QV_CLMUL_TARGET __m128i fold(__m128i a, __m128i k, __m128i next)
{
    // 0x11 multiplies the two high halves and 0x00 the two low ones. Each product has at most 95
    // bits, so nothing overflows the register.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// Folding with carry-less multiplication: 16-byte blocks are carried forward as remainders
// congruent to the data folded so far, four of them 64 bytes a step. What is left at the end
// (one folded block and the tail) goes through the tables, which gives the same checksum as
// the tables over all of it.
QV_CLMUL_TARGET uint32_t clmulCrc(const uint8_t *data, int64_t size, uint32_t crc)
{
    const __m128i by16 = _mm_set_epi64x(int64_t(kBy16High), int64_t(kBy16Low));
    const __m128i by64 = _mm_set_epi64x(int64_t(kBy64High), int64_t(kBy64Low));

    // A starting value stands for its bits added to the first four bytes.
    __m128i a[4] = {_mm_xor_si128(loadBlock(data), _mm_set_epi32(int(crc), 0, 0, 0)), loadBlock(data + 16),
                    loadBlock(data + 32), loadBlock(data + 48)};
    // The first 64 bytes are already in the four blocks, which is why the caller must not pass
    // fewer. Of 100 bytes, 36 remain: two single folds take 32 and the tables the last 4.
    data += 64;
    size -= 64;
    for (; size >= 64; size -= 64, data += 64)
        for (int i = 0; i < 4; ++i)
            a[i] = fold(a[i], by64, loadBlock(data + 16 * i));
    // The four blocks lie 16 bytes apart, so each is moved on by 16 bytes to meet its neighbour.
    __m128i folded = fold(fold(fold(a[0], by16, a[1]), by16, a[2]), by16, a[3]);
    for (; size >= 16; size -= 16, data += 16)
        folded = fold(folded, by16, loadBlock(data));
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(last), reverseBytes(folded));
    // The inner call starts from 0 because the starting value was already mixed into the first
    // block; its result then carries on over the tail.
    return OggCrcByTables(data, size, OggCrcByTables(last, sizeof last, 0));
}

bool hasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}
#endif

} // namespace

uint32_t OggCrc(const uint8_t *data, int64_t size, uint32_t crc)
{
#ifdef QV_OGG_CRC_CLMUL
    if (size >= kClmulMinimum && hasClmul())
        return clmulCrc(data, size, crc);
#endif
    return OggCrcByTables(data, size, crc);
}

namespace {

constexpr uint32_t kOggCrcPolynomial = 0x04C11DB7;

// a(x) * b(x) modulo the polynomial, the highest bit being the highest power.
uint32_t multiplyModulo(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    // Takes the bits of b from the highest down: the product so far is multiplied by x and
    // reduced, then a is added where the bit is set.
    for (int bit = 31; bit >= 0; --bit) {
        product = (product & 0x80000000u) ? (product << 1) ^ kOggCrcPolynomial : product << 1;
        if (b >> bit & 1)
            product ^= a;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: what following zero bytes do to a checksum.
uint32_t zeroBytesFactor(int64_t bytes)
{
    uint32_t result = 1;
    // power starts at x^8, one zero byte, and is squared each round, so the rounds grow with the
    // number of bits in bytes. For 5 bytes the set bits pick x^8 and x^32, giving x^40.
    for (uint32_t power = 0x100; bytes > 0; bytes >>= 1, power = multiplyModulo(power, power))
        if (bytes & 1)
            result = multiplyModulo(result, power);
    return result;
}

} // namespace

uint32_t OggCrcAfterChange(uint32_t crc, int64_t size, int64_t offset, uint32_t delta)
{
    // The change is laid out little-endian as it stands in the page. In a page of 100 bytes a
    // change at offset 18 has 78 bytes behind it, and those set the factor.
    uint8_t changed[4];
    putLe32(changed, delta);
    // The checksum of a message that is zero but for the change, whose leading zeros count for
    // nothing and whose trailing ones multiply by a power of x.
    return crc ^ multiplyModulo(OggCrc(changed, 4), zeroBytesFactor(size - offset - 4));
}

void UpdatePageChecksum(QByteArray &page)
{
    if (page.size() < kOggHeaderSize)
        return;
    auto *p = reinterpret_cast<uint8_t *>(page.data());
    // The checksum is defined over the page with its own field set to zero, so the old value must
    // go first. The whole array is summed, so it has to hold exactly one page.
    putLe32(p + kOggChecksumOffset, 0);
    putLe32(p + kOggChecksumOffset, OggCrc(p, page.size()));
}

uint32_t GetID3v2Size(TStream &stream)
{
    stream.SetPosition(0);
    return uint32_t(LeadingID3v2TagSize(stream));
}

TOggPageStream::TOggPageStream(TStream *sourceStream) : FStream(sourceStream)
{
    // A null stream is accepted and leaves FirstOGGHeader empty; ReadWholePage relies on this and
    // sets FStream afterwards.
    if (!FStream)
        return;
    try {
        const int64_t start = FStream->Position();
        if (!readHeader(FirstOGGHeader))
            FirstOGGHeader = TOggHeader();
        FStream->SetPosition(start);
    } catch (const std::exception &) {
        FirstOGGHeader = TOggHeader();
    }
}

bool TOggPageStream::GetNextPageHeader(TOggHeader &header)
{
    header = TOggHeader();
    const int64_t start = FStream->Position();
    uint8_t bytes[kOggFullHeaderSize];
    const int got = int(ReadZeroFilled(*FStream, bytes, kOggHeaderSize));
    if (got < 4 || std::memcmp(bytes, "OggS", 4) != 0) {
        FStream->SetPosition(start);
        return false;
    }
    const int lacing = int(ReadZeroFilled(*FStream, bytes + kOggHeaderSize, bytes[26]));
    header.Decode(bytes, kOggHeaderSize + lacing);
    FStream->Seek(header.DataSize(), TSeekOrigin::soCurrent);
    ++LastPageQueried;
    return true;
}

// Does not test for "OggS", unlike GetNextPageHeader; a caller that needs to know asks
// HasCapturePattern. On success the stream stands at the page's data.
bool TOggPageStream::readHeader(TOggHeader &header)
{
    header = TOggHeader();
    if (FStream->Position() >= FStream->Size())
        return false;
    uint8_t bytes[kOggFullHeaderSize];
    const int got = int(ReadZeroFilled(*FStream, bytes, kOggHeaderSize));
    if (got < kOggHeaderSize) {
        header.Decode(bytes, got);
        // A header cut short within its fixed part has no data to follow, so DataSize must come
        // out as 0.
        header.Segments = 0;
        return true;
    }
    const int segments = bytes[26];
    const int lacing = int(ReadZeroFilled(*FStream, bytes + kOggHeaderSize, segments));
    header.Decode(bytes, kOggHeaderSize + lacing);
    return true;
}

bool TOggPageStream::nextPage(TStream &stream, bool whole)
{
    try {
        int64_t start = FStream->Position();
        TOggHeader header;
        if (!readHeader(header))
            return false;
        // Foreign pages are passed over by their data size. start moves along with them, so that a
        // whole copy begins at the page finally chosen.
        while (followed_ && header.Serial != *followed_) {
            FStream->Seek(header.DataSize(), TSeekOrigin::soCurrent);
            start = FStream->Position();
            if (!readHeader(header))
                return false;
        }
        if (whole) {
            // Measured from the position rather than from HeaderSize, which would count lacing
            // values that a truncated page lacks.
            const int64_t headerBytes = FStream->Position() - start;
            FStream->SetPosition(start);
            stream.WriteBytes(FStream->ReadBytes(headerBytes));
        }
        // A truncated last page gives what is left of it.
        stream.WriteBytes(FStream->ReadBytes(header.DataSize()));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TOggPageStream::GetNextPage(TStream &stream)
{
    const bool ok = nextPage(stream, true);
    if (ok)
        ++LastPageQueried;
    return ok;
}

bool TOggPageStream::GetNextPageData(TStream &stream)
{
    const bool ok = nextPage(stream, false);
    if (ok)
        ++LastPageQueried;
    return ok;
}

bool TOggPageStream::EnsurePacketBytes(TMemoryStream &packet, int64_t needed)
{
    while (packet.Size() - packet.Position() < needed) {
        // Appending moves the packet's position to its end, so the reader's place is saved and put
        // back even when no page follows. With 40 bytes left, 100 needed and pages of 50, two
        // pages are added and 140 bytes are then available.
        const int64_t at = packet.Position();
        packet.Seek(0, TSeekOrigin::soEnd);
        const bool more = GetNextPageData(packet);
        packet.SetPosition(at);
        if (!more)
            return false;
    }
    return true;
}

bool TOggPageStream::walkTo(int64_t pageNumber, TStream &stream, bool whole)
{
    // Set before the search, so it holds the requested number even when that page is not found.
    LastPageQueried = pageNumber;
    try {
        FStream->SetPosition(0);
        // Pages are counted from the start of the file on each call, at the cost of reading all
        // those before. After FollowStream only pages of the followed stream count. A number below
        // 1 matches nothing and ends in false.
        for (int64_t n = 1; FStream->Position() < FStream->Size(); ++n) {
            if (n == pageNumber)
                return nextPage(stream, whole);
            TMemoryStream skipped;
            if (!nextPage(skipped, false))
                return false;
        }
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

bool TOggPageStream::GetPage(int64_t pageNumber, TStream &stream)
{
    return walkTo(pageNumber, stream, true);
}

bool TOggPageStream::GetPageData(int64_t pageNumber, TStream &stream)
{
    return walkTo(pageNumber, stream, false);
}

TPageLayout LayoutPacket(uint64_t size)
{
    TPageLayout pages;
    // The comparison is strict, so a packet of exactly 4335 bytes stays on one page as 17 full
    // segments and a closing 0. A packet of 5000 gives one full page and then 255, 255, 155.
    while (size > uint64_t(kOggFullPageData)) {
        pages.emplace_back(kOggSegmentsPerFullPage, uint8_t(255));
        size -= kOggFullPageData;
    }
    // An empty packet gets no page at all, not a page with a single 0.
    if (size == 0 && pages.empty())
        return pages;
    std::vector<uint8_t> last(size / 255, uint8_t(255));
    // The remainder is below 255 and so ends the packet; for a multiple of 255 it is the 0 that
    // the format requires.
    last.push_back(uint8_t(size % 255));
    pages.push_back(std::move(last));
    return pages;
}

TPageLayout LayoutTwoPackets(uint64_t first, uint64_t second)
{
    // Without a first packet the second is cut by LayoutPacket's rule, into pages of 17 segments
    // rather than 255.
    if (first == 0)
        return LayoutPacket(second);
    TPageLayout pages;
    while (first > uint64_t(kOggFullPageData)) {
        pages.emplace_back(kOggSegmentsPerFullPage, uint8_t(255));
        first -= kOggFullPageData;
    }
    std::vector<uint8_t> rest(first / 255, uint8_t(255));
    rest.push_back(uint8_t(first % 255));
    if (second > 0) {
        rest.insert(rest.end(), second / 255, uint8_t(255));
        rest.push_back(uint8_t(second % 255));
    }
    // The second packet starts right behind the end of the first, on the same page if there is
    // room. Sizes of 5000 and 70000 give one full page, then 3 + 275 lacing values split into
    // pages of 255 and 23.
    for (size_t at = 0; at < rest.size(); at += kOggMaxSegments) {
        const size_t n = std::min<size_t>(kOggMaxSegments, rest.size() - at);
        pages.emplace_back(rest.begin() + at, rest.begin() + at + n);
    }
    return pages;
}

uint32_t WrappedSize(const TPageLayout &layout)
{
    uint32_t size = 0;
    for (const auto &lacing : layout) {
        // A packet of 5000 bytes takes 27 + 17 + 4335 for its first page and 27 + 3 + 665 for its
        // second, 5074 in all.
        size += kOggHeaderSize + uint32_t(lacing.size());
        for (uint8_t v : lacing)
            size += v;
    }
    return size;
}

bool OggHeaderPagesRunPastTheEnd(TStream &stream)
{
    const int64_t position = stream.Position();
    int64_t at = GetID3v2Size(stream);
    bool pastTheEnd = false;
    for (;;) {
        stream.SetPosition(at);
        uint8_t bytes[kOggFullHeaderSize];
        const int64_t read = stream.Read(bytes, kOggHeaderSize);
        if (read < 4 || std::memcmp(bytes, "OggS", 4) != 0)
            break;
        TOggHeader header;
        const int64_t lacing = read == kOggHeaderSize ? stream.Read(bytes + kOggHeaderSize, bytes[26]) : 0;
        header.Decode(bytes, int(read + lacing));
        pastTheEnd =
            read + lacing < header.HeaderSize() || !FitsWithin(stream.Position(), header.DataSize(), stream.Size());
        // The header pages carry no granule position (0, or none where they end no packet).
        if (pastTheEnd || (header.AbsolutePosition != 0 && header.AbsolutePosition != -1))
            break;
        at = stream.Position() + header.DataSize();
    }
    stream.SetPosition(position);
    return pastTheEnd;
}

bool ReadWholePage(TStream &stream, QByteArray &page)
{
    TOggPageStream reader(nullptr);
    reader.FStream = &stream;
    TMemoryStream out;
    if (!reader.GetNextPage(out))
        return false;
    page = out.Bytes();
    return true;
}

// size must be the exact length of the page with its header, because the number of bytes behind
// the page number decides how the change reaches the checksum.
void RenumberPage(uint8_t *page, int64_t size, uint32_t pageNumber)
{
    const uint32_t old = GetU32LE(page + kOggPageNumberOffset);
    if (old == pageNumber)
        return;
    const uint32_t stored = GetU32LE(page + kOggChecksumOffset);
    putLe32(page + kOggPageNumberOffset, pageNumber);
    putLe32(page + kOggChecksumOffset, OggCrcAfterChange(stored, size, kOggPageNumberOffset, old ^ pageNumber));
}

void SetPageNumber(QByteArray &page, uint32_t pageNumber)
{
    if (page.size() < kOggHeaderSize)
        return;
    for (int i = 0; i < 4; ++i)
        page[18 + i] = char(pageNumber >> (8 * i));
    UpdatePageChecksum(page);
}

int TOggPageStream::writePages(const TPageLayout &layout, TStream &tagStream, TStream &output,
                               uint32_t firstPageNumber) const
{
    try {
        // Every page is laid out in one buffer sized once, its data read straight into place.
        QByteArray pages(qsizetype(WrappedSize(layout)), Qt::Uninitialized);
        auto *at = reinterpret_cast<uint8_t *>(pages.data());
        // The copy supplies the capture pattern, version and serial; the fields that differ from
        // page to page are set anew below.
        TOggHeader header = FirstOGGHeader;
        header.AbsolutePosition = 0;
        bool continued = false;
        uint32_t count = 0;
        for (const auto &lacing : layout) {
            // Assigned rather than added to, so that the first-page flag copied from
            // FirstOGGHeader does not reach these pages.
            header.TypeFlag = continued ? kOggFlagContinued : 0;
            header.PageNumber = firstPageNumber + count;
            header.Checksum = 0;
            header.Segments = uint8_t(lacing.size());
            header.LacingValues.fill(0);
            std::copy(lacing.begin(), lacing.end(), header.LacingValues.begin());
            header.Encode(at);
            const int headerSize = header.HeaderSize();
            const int carried = header.DataSize();
            // A short read abandons the whole run. Nothing has reached output by then, since the
            // pages are copied there only once all are built.
            if (tagStream.Read(at + headerSize, carried) != carried)
                throw EReadError(QStringLiteral("Short read while wrapping a packet into Ogg pages"));
            putLe32(at + kOggChecksumOffset, OggCrc(at, headerSize + carried));
            at += headerSize + carried;
            ++count;
            // A page ending in a full segment leaves its packet to the next page.
            continued = lacing.back() == 255;
        }
        // An empty memory stream takes the pages over without a copy.
        TMemoryStream built(pages);
        output.CopyFrom(built, built.Size());
        return int(count);
    } catch (const std::exception &) {
        return 0;
    }
}

int TOggPageStream::CreateTagStream(TStream &tagStream, TStream &output, uint32_t firstPageNumber) const
{
    try {
        // The packet is what lies between the stream's position and its end. If that is nothing,
        // no page is written and the result is 0, the same as after an error.
        return writePages(LayoutPacket(uint64_t(tagStream.Size() - tagStream.Position())), tagStream, output,
                          firstPageNumber);
    } catch (const std::exception &) {
        return 0;
    }
}

uint32_t TOggPageStream::CalculateWrappedStreamSize(uint32_t inputDataSize)
{
    return WrappedSize(LayoutPacket(inputDataSize));
}
