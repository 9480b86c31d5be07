#pragma once
// Ogg pages (RFC 3533) over a stream the reader does not own: the page header, the page
// checksum, reading pages one after another, and cutting one metadata packet into pages.
// The FLAC and the Vorbis/Opus libraries each derive their own page class from this one.

#include "platform/files/Stream.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Bytes of the fixed page header before the lacing values.
constexpr int kOggHeaderSize = 27;
// Largest lacing table; a page header with its table is at most 282 bytes.
constexpr int kOggMaxSegments = 255;
constexpr int kOggFullHeaderSize = kOggHeaderSize + kOggMaxSegments;
// A packet is cut into pages of 17 full segments while more than that remains.
constexpr int kOggSegmentsPerFullPage = 17;
constexpr int kOggFullPageData = kOggSegmentsPerFullPage * 255;
// Offsets of the page number and the checksum inside the page header.
constexpr int kOggPageNumberOffset = 18;
constexpr int kOggChecksumOffset = 22;

constexpr uint8_t kOggFlagContinued = 0x01;
constexpr uint8_t kOggFlagFirst = 0x02;
constexpr uint8_t kOggFlagLast = 0x04;

struct TOggHeader {
    std::array<char, 4> ID{};
    uint8_t StreamVersion = 0;
    uint8_t TypeFlag = 0;
    int64_t AbsolutePosition = 0;
    uint32_t Serial = 0;
    uint32_t PageNumber = 0;
    uint32_t Checksum = 0;
    uint8_t Segments = 0;
    std::array<uint8_t, kOggMaxSegments> LacingValues{};

    bool HasCapturePattern() const;
    // Sum of the lacing values in use.
    int DataSize() const;
    // Header and lacing values as stored on disk.
    int HeaderSize() const { return kOggHeaderSize + Segments; }

    // Parses 27 + Segments bytes; bytes holds at least 27.
    void Decode(const uint8_t *bytes, int available);
    void Encode(uint8_t *out) const;
};

// The Ogg CRC-32: polynomial 0x04C11DB7, most significant bit first, start 0, no final inversion.
// Takes carry-less multiplication where the processor offers it.
uint32_t OggCrc(const uint8_t *data, int64_t size, uint32_t crc = 0);
// The same checksum by tables alone, as every processor computes it.
uint32_t OggCrcByTables(const uint8_t *data, int64_t size, uint32_t crc = 0);
// The checksum of a message of `size` bytes after bytes at `offset` (4 of them) change by the
// bits of `delta` (old XOR new, little-endian as stored), given its checksum before: the page
// checksum is linear, so a renumbered page needs no pass over its data.
uint32_t OggCrcAfterChange(uint32_t crc, int64_t size, int64_t offset, uint32_t delta);

// Sets the checksum of the whole page held at the start of page (header, lacing, data).
void UpdatePageChecksum(QByteArray &page);

// Size of a leading ID3v2 tag (LeadingID3v2TagSize: with a version 4 footer); 0 without "ID3" or
// when the size runs past the stream. The position is left at the start.
uint32_t GetID3v2Size(TStream &stream);

// Whether one of the pages that open an Ogg stream (behind its ID3v2 tag), up to the first that
// ends an audio packet, says it runs past the end: once the file grew behind it, the page would
// take in the bytes added there. The position is restored.
bool OggHeaderPagesRunPastTheEnd(TStream &stream);

// The lacing values of each page of a wrapped header, in page order.
using TPageLayout = std::vector<std::vector<uint8_t>>;
// One packet: pages of 17 full segments while more than that remains, then the rest, ended
// by a lacing value below 255.
TPageLayout LayoutPacket(uint64_t size);
// A comment packet and a setup packet: full pages of the first while more than one page of it
// remains, then its rest and the whole second packet, at most 255 lacing values a page.
TPageLayout LayoutTwoPackets(uint64_t first, uint64_t second);
// Bytes of the pages of a layout: headers, lacing values and data.
uint32_t WrappedSize(const TPageLayout &layout);

// Reads one whole page (header, lacing values, data; what is left of a truncated one) at the
// position; false at the end of the stream.
bool ReadWholePage(TStream &stream, QByteArray &page);
// Sets the page number of a whole page held in memory and its checksum anew: for a page made here.
void SetPageNumber(QByteArray &page, uint32_t pageNumber);
// Gives a page copied from the file another number: its checksum changes by as much as the
// number did, so that a page whose stored checksum was wrong stays wrong by as much and players
// still pass over its damage. A page whose number stays is left byte for byte.
void RenumberPage(uint8_t *page, int64_t size, uint32_t pageNumber);

class TOggPageStream {
public:
    // Reads the header at the stream's position into FirstOGGHeader and seeks back.
    explicit TOggPageStream(TStream *sourceStream);
    virtual ~TOggPageStream() = default;
    TOggPageStream(const TOggPageStream &) = delete;
    TOggPageStream &operator=(const TOggPageStream &) = delete;

    TStream *FStream;
    int64_t LastPageQueried = 0;
    TOggHeader FirstOGGHeader;

    // Appends the page numbered pageNumber (counted from 1 in file order) whole or its data.
    bool GetPage(int64_t pageNumber, TStream &stream);
    bool GetPageData(int64_t pageNumber, TStream &stream);
    // Reads the header at FStream's position and moves past the whole page; without "OggS"
    // the position is kept and the result is false.
    bool GetNextPageHeader(TOggHeader &header);
    // Appends the page at FStream's position whole or its data; FStream is left after it.
    // False at the end of the stream.
    bool GetNextPage(TStream &stream);
    bool GetNextPageData(TStream &stream);
    // From now on the next-page reads pass over pages of other logical streams.
    void FollowStream(uint32_t serial) { followed_ = serial; }
    // Appends the data of following pages at the end of packet until needed bytes lie after
    // its position; false when the pages end first. The position of packet is kept.
    bool EnsurePacketBytes(TMemoryStream &packet, int64_t needed);

    // Wraps the bytes of tagStream from its position as one packet into pages appended to
    // output, numbered from firstPageNumber; the number of pages written.
    int CreateTagStream(TStream &tagStream, TStream &output, uint32_t firstPageNumber) const;
    // Bytes CreateTagStream writes for a packet of inputDataSize bytes.
    static uint32_t CalculateWrappedStreamSize(uint32_t inputDataSize);

protected:
    // Writes the pages of layout with data from tagStream; the number of pages, 0 on an error.
    int writePages(const TPageLayout &layout, TStream &tagStream, TStream &output, uint32_t firstPageNumber) const;
    // Reads the header at FStream's position; false at the end of the stream.
    bool readHeader(TOggHeader &header);
    bool walkTo(int64_t pageNumber, TStream &stream, bool whole);
    bool nextPage(TStream &stream, bool whole);

private:
    std::optional<uint32_t> followed_;
};
