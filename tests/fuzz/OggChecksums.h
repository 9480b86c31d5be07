#pragma once
// The Ogg pages whose stored checksum is wrong, found without the tag code. Players pass over
// such a page as damaged: a save that copies or renumbers it must leave it damaged, or the
// damage is decoded as audio.

#include "AudioBytes.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>

namespace fuzz {

namespace ogg_checksums {

// The Ogg CRC-32 (polynomial 0x04C11DB7, most significant bit first, start 0), bit by bit.
inline uint32_t crc(const QByteArray &page)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t c = 0;
    for (qsizetype i = 0; i < page.size(); ++i) {
        const uint8_t byte = (i >= 22 && i < 26) ? 0 : uint8_t(page[i]);
        c = (c << 8) ^ table[((c >> 24) ^ byte) & 0xFF];
    }
    return c;
}

} // namespace ogg_checksums

// The whole pages of an Ogg stream (behind its leading ID3v2 tag) in order.
inline QList<QByteArray> oggPages(const QByteArray &whole)
{
    using namespace audio_bytes;
    const QByteArray b = whole.mid(afterLeadingID3v2(whole));
    QList<QByteArray> pages;
    qsizetype at = 0;
    while (has(b, at, "OggS") && at + 27 <= b.size()) {
        const int segments = uint8_t(b[at + 26]);
        qsizetype size = 27 + segments;
        if (at + size > b.size())
            break;
        for (int i = 0; i < segments; ++i)
            size += uint8_t(b[at + 27 + i]);
        if (at + size > b.size())
            break;
        pages << b.mid(at, size);
        at += size;
    }
    return pages;
}

// Whether a save left every damaged audio page damaged: a page whose lacing and data come out
// again (copied, or renumbered) still carries a wrong checksum in one of its copies.
inline bool keepsDamagedOggPages(const QByteArray &before, const QByteArray &after)
{
    const auto isDamaged = [](const QByteArray &page) {
        return ogg_checksums::crc(page) != uint32_t(audio_bytes::littleEndian(page, 22, 4));
    };
    const auto contentOf = [](const QByteArray &page) { return page.mid(26); };
    const QList<QByteArray> now = oggPages(after);
    // Header pages (by their packets, whatever their granule position says) are rebuilt from
    // their packets; pages that end no packet (position "none") cannot be told from them.
    for (const QByteArray &page : audio_bytes::oggAudioPageList(before.mid(audio_bytes::afterLeadingID3v2(before)))) {
        if (!isDamaged(page))
            continue;
        bool copied = false, stillDamaged = false;
        for (const QByteArray &candidate : now)
            if (contentOf(candidate) == contentOf(page)) {
                copied = true;
                stillDamaged = stillDamaged || isDamaged(candidate);
            }
        if (copied && !stillDamaged)
            return false;
    }
    return true;
}

} // namespace fuzz
