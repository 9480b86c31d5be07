/*
 * Reads its facts by walking the atom tree in the stream, one header at a time, without loading
 * the tree. forEachChild does the walking: it bounds each child by its parent and calls a visitor,
 * and nested visitors go down from "moov" to the sample entry of a track. A visitor may leave the
 * stream anywhere, since the walker sets the position before each header. TMP4MediaAttributes is
 * filled along the way and shared by the tracks, so later tracks see what earlier ones stored. The
 * public functions catch exceptions raised during the walk.
 */
#include "tags/formats2/MP4AudioProperties.h"

#include "tags/formats1/Bounds.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats2/MP4Atoms.h"

#include <cstring>
#include <functional>

namespace {

// The 16-bit integer part of 96000 Hz as some encoders leave it in the 16.16 rate field.
constexpr uint32_t kTruncated96k = 0x7700;
// The largest rate the 16-bit integer part of the entry's rate field can hold.
constexpr uint32_t kMaxSampleEntryRate = 0xFFFF;
// Bytes of a version 0 "tkhd" before its width; version 1 has three 64-bit fields instead.
constexpr int kTkhdV0BeforeWidth = 76;
// Three fields grow from 4 to 8 bytes: 76 + 3 * 4 = 88.
constexpr int kTkhdV1BeforeWidth = 88;
// Sample entry: reserved, data reference index, version, revision, vendor.
constexpr int kSampleEntrySkip = 16;
// From after the sample size to the sample rate of the ALAC configuration.
constexpr int kAlacRateSkip = 40;

bool is(const TAtomName &type, const char *name)
{
    return std::memcmp(type.data(), name, 4) == 0;
}

// Big-endian, so the bytes 12 34 give 0x1234. Ask for at most 4 bytes: the result has 32 bits and
// would lose the higher ones.
uint32_t readBE(TStream &s, int bytes)
{
    uint8_t b[8];
    ReadZeroFilled(s, b, bytes);
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | b[i];
    return v;
}

uint64_t readBE64(TStream &s)
{
    // The high half needs a statement of its own: C++ leaves the order of the operands of | open,
    // so two reads in one expression could swap the halves.
    const uint64_t high = readBE(s, 4);
    return high << 32 | readBE(s, 4);
}

struct TAtom {
    TAtomName type{};
    int64_t start = 0;   // of the header
    int64_t content = 0; // after the header
    int64_t end = 0;
};

// Children of [from, end) one after another, checked against their parent; the visitor sees
// each with the stream at its content; iteration ends at a damaged header.
void forEachChild(TStream &s, int64_t from, int64_t end, const std::function<bool(const TAtom &)> &visit)
{
    int64_t pos = from;
    // Fewer than 8 bytes left cannot hold a header, so the walk ends there without reading into
    // the parent's next sibling.
    while (FitsWithin(pos, 8, end)) {
        s.SetPosition(pos);
        TAtom a;
        uint64_t size = 0;
        bool is64 = false;
        if (!ReadMP4AtomHeader(s, a.type, size, is64, false))
            return;
        a.start = pos;
        a.content = s.Position();
        // The header length, 8 or 16, comes from how far the read moved. A child with an open size
        // was given the length up to the end of the file, so inside a parent that ends earlier it
        // fails this test.
        const uint64_t header = uint64_t(a.content - pos);
        if (size < header || !FitsWithin(pos, size, end))
            return;
        a.end = pos + int64_t(size);
        // False from a visitor means it has what it wanted, not that something failed.
        if (!visit(a))
            return;
        pos = a.end;
    }
}

// An entry of another kind returns before out is touched, so a video track does not wipe the audio
// facts. With several audio tracks the last one read wins.
void readSampleEntry(TStream &s, const TAtom &entry, uint32_t mdhdTimeScale, TMP4MediaAttributes &out)
{
    TMP4AudioFormat format;
    if (is(entry.type, "mp4a"))
        format = TMP4AudioFormat::mp4afAAC;
    else if (is(entry.type, "alac"))
        format = TMP4AudioFormat::mp4afALAC;
    else if (is(entry.type, "ac-3"))
        format = TMP4AudioFormat::mpfafAC3;
    else
        return;
    // 6 reserved bytes, three fields of 2 and the 4-byte vendor make the 16 skipped here; the
    // channel count follows.
    s.SetPosition(entry.content + kSampleEntrySkip);
    out.AudioFormat = format;
    out.AudioChannelCount = uint16_t(readBE(s, 2));
    out.AudioResolution = int32_t(readBE(s, 2));
    if (format == TMP4AudioFormat::mp4afALAC) {
        // This passes over the entry's own rate field to the full 32-bit rate in the codec
        // configuration, so the 16-bit limit handled below does not arise.
        s.Seek(kAlacRateSkip, TSeekOrigin::soCurrent);
        out.AudioSampleRate = readBE(s, 4);
        return;
    }
    // Only the first of two 2-byte fields is skipped. The 4 bytes read next are the second one and
    // the integer part of the rate, so 00 00 AC 44 gives 44100 without a shift.
    s.Seek(2, TSeekOrigin::soCurrent);
    uint32_t rate = readBE(s, 4);
    // The entry keeps only a 16-bit integer part (or 0) for rates above 65535 Hz; the track's
    // time scale then holds the real rate.
    const uint32_t stored = rate & 0xFFFF;
    // For 88200 Hz (0x15888) the entry holds 0x5888 = 22664 or 0, and a time scale of 88200
    // restores the rate. An entry of 48000 beside a time scale of 90000 matches neither case and
    // stays 48000.
    if (mdhdTimeScale > kMaxSampleEntryRate && (stored == 0 || stored == (mdhdTimeScale & 0xFFFF)))
        rate = mdhdTimeScale;
    else if (rate == kTruncated96k)
        rate = 96000;
    out.AudioSampleRate = rate;
}

void readTrack(TStream &s, const TAtom &trak, TMP4MediaAttributes &out)
{
    forEachChild(s, trak.content, trak.end, [&](const TAtom &child) {
        if (is(child.type, "tkhd")) {
            const uint8_t version = uint8_t(readBE(s, 1));
            // Set from the start of the content, because reading the version byte has already
            // moved the stream.
            s.SetPosition(child.content + (version == 1 ? kTkhdV1BeforeWidth : kTkhdV0BeforeWidth));
            const int32_t w = int32_t(readBE(s, 2));
            s.Seek(2, TSeekOrigin::soCurrent);
            const int32_t h = int32_t(readBE(s, 2));
            // Both sides must be at least as large as the best so far: after 1920 x 1080, a track
            // of 2000 x 500 is passed over. A sound track with a 0 x 0 frame cannot replace a real
            // one.
            if (w >= out.VideoWidth && h >= out.VideoHeight) {
                out.VideoWidth = w;
                out.VideoHeight = h;
            }
        } else if (is(child.type, "mdia")) {
            // Filled by "mdhd" and used under "minf", so it helps only when "mdhd" comes first.
            // Otherwise it is still 0 and the sample entry's own rate counts.
            uint32_t timeScale = 0;
            forEachChild(s, child.content, child.end, [&](const TAtom &m) {
                if (is(m.type, "mdhd")) {
                    const uint8_t version = uint8_t(readBE(s, 1));
                    // Skips the 3 flag bytes and two times, of 4 bytes each or 8 in version 1, to
                    // reach the time scale.
                    s.Seek(3 + (version == 1 ? 16 : 8), TSeekOrigin::soCurrent);
                    timeScale = readBE(s, 4);
                } else if (is(m.type, "minf")) {
                    forEachChild(s, m.content, m.end, [&](const TAtom &stbl) {
                        if (!is(stbl.type, "stbl"))
                            return true;
                        forEachChild(s, stbl.content, stbl.end, [&](const TAtom &stsd) {
                            if (!is(stsd.type, "stsd"))
                                return true;
                            // Version and flags, then the entry count: 8 bytes before the first
                            // entry, hence content + 8 below. A table with any count but 1 is not
                            // read.
                            s.Seek(4, TSeekOrigin::soCurrent);
                            if (readBE(s, 4) != 1)
                                return false;
                            forEachChild(s, stsd.content + 8, stsd.end, [&](const TAtom &entry) {
                                readSampleEntry(s, entry, timeScale, out);
                                return false;
                            });
                            return false;
                        });
                        return false;
                    });
                }
                return true;
            });
        }
        return true;
    });
}

} // namespace

void FindMdatAtom(TStream &s, int64_t &position, int64_t &size)
{
    position = -1;
    size = 0;
    const int64_t remembered = s.Position();
    try {
        int64_t pos = 0;
        const int64_t end = s.Size();
        // A loop of its own, since forEachChild would drop an atom that runs past the end. Here
        // "mdat" is reported with the size its header gives, header included, even when the file
        // is cut short.
        while (pos < end) {
            s.SetPosition(pos);
            TAtomName type;
            uint64_t atomSize = 0;
            bool is64 = false;
            if (!ReadMP4AtomHeader(s, type, atomSize, is64, false))
                break;
            const int64_t header = s.Position() - pos;
            if (is(type, "mdat")) {
                position = pos;
                size = int64_t(atomSize);
                break;
            }
            // A size below its own header would never move on.
            if (atomSize < uint64_t(header) || type == TAtomName{})
                break;
            if (!FitsWithin(pos, atomSize, end))
                break;
            pos += int64_t(atomSize);
        }
    } catch (const std::exception &) {
        position = -1;
        size = 0;
    }
    s.SetPosition(remembered);
}

double ReadMP4Playtime(TStream &s)
{
    const int64_t remembered = s.Position();
    double playtime = 0;
    try {
        // The first "moov" and its first "mvhd" decide. For example, a time scale of 1000 and a
        // duration of 215000 give 215 seconds.
        forEachChild(s, 0, s.Size(), [&](const TAtom &top) {
            if (!is(top.type, "moov"))
                return true;
            forEachChild(s, top.content, top.end, [&](const TAtom &child) {
                if (!is(child.type, "mvhd"))
                    return true;
                const uint8_t version = uint8_t(readBE(s, 1));
                s.Seek(3, TSeekOrigin::soCurrent);
                uint32_t timeScale;
                uint64_t duration;
                if (version == 1) {
                    // Version 1 has two 8-byte times before the time scale and a 64-bit duration
                    // after it; version 0 has 4 bytes for each.
                    s.Seek(16, TSeekOrigin::soCurrent);
                    timeScale = readBE(s, 4);
                    duration = readBE64(s);
                } else {
                    s.Seek(8, TSeekOrigin::soCurrent);
                    timeScale = readBE(s, 4);
                    duration = readBE(s, 4);
                }
                if (timeScale != 0 && duration != 0)
                    playtime = double(duration) / timeScale;
                return false;
            });
            return false;
        });
    } catch (const std::exception &) {
        playtime = 0;
    }
    s.SetPosition(remembered);
    return playtime;
}

TMP4MediaAttributes ReadMP4MediaAttributes(TStream &s)
{
    TMP4MediaAttributes out;
    try {
        forEachChild(s, s.Position(), s.Size(), [&](const TAtom &top) {
            if (!is(top.type, "moov"))
                return true;
            forEachChild(s, top.content, top.end, [&](const TAtom &child) {
                if (is(child.type, "trak"))
                    readTrack(s, child, out);
                // Goes on through all tracks, as picture and sound lie in different ones. An
                // exception on the way keeps what was gathered before it.
                return true;
            });
            return false;
        });
    } catch (const std::exception &) {
    }
    return out;
}
