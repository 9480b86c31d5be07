/*
 * Answers questions about the loaded audio by asking several sources in turn until one gives a
 * value. An attached stream-header reader is asked first, then the format objects in the front's
 * priority order; each returns either an answer, which ends the search, or nothing, which passes
 * the question on. Play time follows a fixed order of its own instead. Nothing is cached, so
 * results follow the current state of the sources. The rest recognises picture formats by their
 * first bytes and maps ID3v2 picture descriptions to their numbers.
 */
#include "tags/formats2/SourceAudioAttributes.h"

#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/WAVTagLibrary.h"
#include "tags/formats1/WMATagLibrary.h"
#include "tags/formats2/FlacTagLibrary.h"
#include "tags/formats2/MP4TagLibrary.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "tags/formats2/TagNameTables.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace {

// The switches over these values list each of them and return from every case, so a new value
// needs a case in each switch; otherwise it falls through to "no answer".
enum class TFact { BitRate, BitsPerSample, Channels, SampleCount, SamplesPerSec };

// A value that ends the search; none lets it go on. known() ends it only for a value not 0.
using TAnswer = std::optional<int64_t>;
// Treats 0 as "not known", so that a format object that read nothing lets the next one answer.
// Where 0 is itself a valid answer, the code returns TAnswer(0) or the plain value instead of
// calling this.
TAnswer known(int64_t value)
{
    return value != 0 ? TAnswer(value) : std::nullopt;
}

TAnswer mpegFact(TID3v2Tag &tag, TFact fact)
{
    const TMPEGHeader &mpeg = tag.MPEGInfo;
    switch (fact) {
    case TFact::BitRate: return known(tag.BitRate());
    // MPEG audio has no sample width: once a frame was found, nothing else is asked.
    case TFact::BitsPerSample: return mpeg.SampleRate != 0 ? TAnswer(0) : std::nullopt;
    // Mono gives 1 and an unknown mode passes the question on; every other mode counts as two
    // channels.
    case TFact::Channels:
        switch (mpeg.ChannelMode) {
        case TMPEGChannelMode::tmpegcmMono: return 1;
        case TMPEGChannelMode::tmpegcmUnknown: return std::nullopt;
        default: return 2;
        }
    case TFact::SampleCount: return known(tag.SampleCount());
    case TFact::SamplesPerSec: return known(mpeg.SampleRate);
    }
    return std::nullopt;
}

// Halves to the even number (the default rounding mode).
int64_t roundHalfEven(double value)
{
    // Follows the current floating-point rounding mode, which is to the nearest by default:
    // 44100.5 gives 44100, while 44101.5 gives 44102.
    return int64_t(std::nearbyint(value));
}

// The kind of file that the tag was found in decides which info structure is read. A kind without
// a case gives no answer, so the search goes on to the next format.
TAnswer id3v2Fact(TID3v2Tag &tag, TFact fact)
{
    switch (tag.SourceFileType()) {
    case TSourceFileType::sftMPEG: return mpegFact(tag, fact);
    case TSourceFileType::sftWAVE:
    case TSourceFileType::sftRF64:
        switch (fact) {
        case TFact::BitRate: return known(tag.BitRate());
        case TFact::BitsPerSample: return known(tag.WAVInfo.BitsPerSample);
        case TFact::Channels: return known(tag.WAVInfo.Channels);
        case TFact::SampleCount: return known(tag.SampleCount());
        case TFact::SamplesPerSec: return known(tag.WAVInfo.SamplesPerSec);
        }
        break;
    case TSourceFileType::sftAIFF:
        switch (fact) {
        case TFact::BitRate: return known(tag.BitRate());
        case TFact::BitsPerSample: return known(tag.AIFFInfo.SampleSize);
        case TFact::Channels: return known(tag.AIFFInfo.Channels);
        case TFact::SampleCount: return known(tag.AIFFInfo.SampleFrames);
        // The AIFF rate is rounded to a whole number first, so a rate that rounds to 0 counts as
        // unknown.
        case TFact::SamplesPerSec: return known(roundHalfEven(tag.AIFFInfo.SampleRate));
        }
        break;
    case TSourceFileType::sftDSF: {
        const TDSFInfo &dsf = tag.DSFInfo;
        switch (fact) {
        case TFact::BitRate: return known(dsf.BitRate());
        case TFact::BitsPerSample: return known(dsf.BitsPerSample);
        case TFact::Channels: return known(dsf.ChannelNumber);
        case TFact::SampleCount: return known(int64_t(dsf.SampleCount));
        case TFact::SamplesPerSec: return known(dsf.SamplingFrequency);
        }
        break;
    }
    case TSourceFileType::sftDFF: {
        const TDFFInfo &dff = tag.DFFInfo;
        switch (fact) {
        case TFact::BitRate: return known(dff.BitRate);
        // DSD audio in a DFF file has one bit per sample, so this is answered without looking at
        // the header.
        case TFact::BitsPerSample: return 1;
        case TFact::Channels: return known(dff.ChannelNumber);
        case TFact::SampleCount: return known(int64_t(dff.SampleCount));
        case TFact::SamplesPerSec: return known(dff.SampleRate);
        }
        break;
    }
    default: break;
    }
    return std::nullopt;
}

TAnswer oggFact(TOpusTag &tag, TFact fact)
{
    const bool opus = tag.Format == TOggFormat::ofOpus;
    const bool vorbis = tag.Format == TOggFormat::ofVorbis;
    // Reads the Vorbis field for any format that is not Opus; the cases below use the value only
    // once the format is known to be Opus or Vorbis.
    const int64_t channels = opus ? tag.Info.OpusParameters.ChannelCount : tag.Info.VorbisParameters.ChannelMode;
    switch (fact) {
    case TFact::BitRate:
        // The nominal Vorbis rate is taken as it is, 0 included.
        if (vorbis)
            return tag.Info.BitRate;
        return opus ? known(tag.Info.BitRate) : std::nullopt;
    // Like MPEG, these codecs have no sample width. A channel count other than 0 shows that a
    // header was read, and the 0 then ends the search instead of passing it on.
    case TFact::BitsPerSample: return (opus || vorbis) && channels != 0 ? TAnswer(0) : std::nullopt;
    case TFact::Channels: return opus || vorbis ? known(channels) : std::nullopt;
    case TFact::SampleCount: return known(tag.Info.SampleCount);
    case TFact::SamplesPerSec:
        if (opus)
            return known(tag.Info.OpusParameters.SampleRate);
        return vorbis ? known(tag.Info.VorbisParameters.SampleRate) : std::nullopt;
    }
    return std::nullopt;
}

// Types without a case, such as ttAPEv2, ttID3v1 and ttNone, give no answer, so they may stand in
// the priority order without effect. The sources are references, so their non-const methods can be
// called even though the struct is const.
TAnswer formatFact(const TAudioFactSources &sources, TTagType type, TFact fact)
{
    switch (type) {
    case TTagType::ttFlac: {
        const TFlacTag &flac = sources.flac;
        switch (fact) {
        case TFact::BitRate: return known(flac.Bitrate);
        case TFact::BitsPerSample: return known(flac.BitsPerSample);
        case TFact::Channels: return known(flac.Channels);
        case TFact::SampleCount: return known(flac.SampleCount);
        case TFact::SamplesPerSec: return known(flac.SampleRate);
        }
        break;
    }
    case TTagType::ttID3v2: return id3v2Fact(sources.id3v2, fact);
    case TTagType::ttOpusVorbis: return oggFact(sources.ogg, fact);
    case TTagType::ttWAV: {
        const TWAVTag &wav = sources.wav;
        switch (fact) {
        case TFact::BitRate: return known(wav.BitRate);
        case TFact::BitsPerSample: return known(wav.Attributes.BitsPerSample);
        case TFact::Channels: return known(wav.Attributes.Channels);
        case TFact::SampleCount: return known(int64_t(wav.SampleCount));
        case TFact::SamplesPerSec: return known(wav.Attributes.SamplesPerSec);
        }
        break;
    }
    case TTagType::ttMP4: {
        const TMP4Tag &mp4 = sources.mp4;
        switch (fact) {
        // The size of the media data decides, not the rate: once it is not 0, even a rate of 0
        // ends the search.
        case TFact::BitRate: return mp4.mdatAtomSize() != 0 ? TAnswer(mp4.BitRate()) : std::nullopt;
        case TFact::BitsPerSample: return known(mp4.AudioResolution());
        case TFact::Channels: return known(mp4.AudioChannelCount());
        // Left to the formats that come later in the order.
        case TFact::SampleCount: return std::nullopt;
        case TFact::SamplesPerSec: return known(mp4.AudioSampleRate());
        }
        break;
    }
    case TTagType::ttWMA: {
        TWMATag &wma = sources.wma;
        switch (fact) {
        case TFact::BitRate: return known(wma.BitRate());
        case TFact::BitsPerSample: return known(wma.BitsPerSample());
        case TFact::Channels: return known(wma.Channels());
        case TFact::SampleCount: return known(wma.NumberOfFrames());
        case TFact::SamplesPerSec: return known(wma.SampleRate());
        }
        break;
    }
    default: break;
    }
    return std::nullopt;
}

// The attached stream-header readers answer first; most of their values stand whatever they are.
TAnswer headerFact(const TSourceAudioAttributes &a, TFact fact)
{
    // At most one reader answers: when this one is attached, the readers below are not asked. Only
    // the bit width goes through known(), so a width of 0 sends the question on to the format
    // objects, while 0 samples would stand as the answer.
    if (const TWAVPackfile *w = a.WAVPackAttributes.get()) {
        switch (fact) {
        case TFact::BitRate: return int64_t(std::nearbyint(w->Bitrate));
        case TFact::BitsPerSample: return known(w->Bits);
        case TFact::Channels: return w->Channels;
        case TFact::SampleCount: return w->Samples;
        case TFact::SamplesPerSec: return w->SampleRate;
        }
    }
    if (const TMPEGplus *m = a.MusePackAttributes.get()) {
        switch (fact) {
        case TFact::BitRate: return m->BitRate();
        // Ends the search with 0, so no tag object can supply a width for a Musepack stream.
        case TFact::BitsPerSample: return 0;
        // A header without a channel count is stereo.
        case TFact::Channels: return m->ChannelCount != 0 ? m->ChannelCount : 2;
        case TFact::SampleCount: return m->SampleCount;
        case TFact::SamplesPerSec: return m->SampleRate;
        }
    }
    if (const TMonkey *k = a.MonkeyAttributes.get()) {
        switch (fact) {
        case TFact::BitRate: return int64_t(std::nearbyint(k->Bitrate));
        case TFact::BitsPerSample: return known(k->Bits);
        case TFact::Channels: return k->Channels;
        case TFact::SampleCount: return k->TotalSamples;
        case TFact::SamplesPerSec: return k->SampleRate;
        }
    }
    return std::nullopt;
}

int64_t fact(const TSourceAudioAttributes &a, TFact which)
{
    // The condition tests whether there is an answer, not whether it is other than 0. For an MPEG
    // file the bit width thus comes back as 0 from the ID3v2 object, and later formats are not
    // asked.
    if (const TAnswer answer = headerFact(a, which))
        return *answer;
    for (TTagType type : a.Sources.order)
        if (const TAnswer answer = formatFact(a.Sources, type, which))
            return *answer;
    return 0;
}

} // namespace

// An attached reader outranks every format object, so one left over from an earlier file would go
// on answering for the next. Sources is not touched.
void TSourceAudioAttributes::FreeReaders()
{
    WAVPackAttributes.reset();
    MusePackAttributes.reset();
    MonkeyAttributes.reset();
}

// An attached reader's duration is returned even when it is 0. The format objects are then tried
// in the order written here, not in Sources.order, and a time of 0 moves on to the next.
double TSourceAudioAttributes::PlayTime() const
{
    if (WAVPackAttributes)
        return WAVPackAttributes->Duration;
    if (MusePackAttributes)
        return MusePackAttributes->Duration();
    if (MonkeyAttributes)
        return MonkeyAttributes->Duration;
    const TAudioFactSources &t = Sources;
    if (t.flac.Valid() && t.flac.Playtime() != 0)
        return t.flac.Playtime();
    if (t.ogg.Info.PlayTime != 0)
        return t.ogg.Info.PlayTime;
    if (t.wav.PlayTime != 0)
        return t.wav.PlayTime;
    if (t.mp4.Playtime() != 0)
        return t.mp4.Playtime();
    // The ID3v2 object is asked in two places: for MPEG ahead of WMA, and for the container
    // formats after it. Checking the source type keeps each time tied to the kind of file it was
    // worked out for.
    const TSourceFileType source = t.id3v2.SourceFileType();
    if (source == TSourceFileType::sftMPEG && t.id3v2.PlayTime() != 0)
        return t.id3v2.PlayTime();
    // Divided by 1000 to match the unit of the other times: 215500 gives 215.5.
    if (t.wma.Duration() != 0)
        return double(t.wma.Duration()) / 1000.0;
    if ((source == TSourceFileType::sftWAVE || source == TSourceFileType::sftRF64) && t.id3v2.PlayTime() != 0)
        return t.id3v2.PlayTime();
    // Rounded to whole seconds, unlike the WAVE time above: 200.5 gives 200.
    if (source == TSourceFileType::sftAIFF && t.id3v2.PlayTime() != 0)
        return double(roundHalfEven(t.id3v2.PlayTime()));
    if (source == TSourceFileType::sftDSF && t.id3v2.DSFInfo.PlayTime != 0)
        return t.id3v2.DSFInfo.PlayTime;
    if (source == TSourceFileType::sftDFF && t.id3v2.DFFInfo.PlayTime != 0)
        return t.id3v2.DFFInfo.PlayTime;
    // Differs from the other facts, which give 0 when nothing knows the value.
    return -1;
}

int32_t TSourceAudioAttributes::BitRate() const
{
    return int32_t(fact(*this, TFact::BitRate));
}

uint16_t TSourceAudioAttributes::BitsPerSample() const
{
    return uint16_t(fact(*this, TFact::BitsPerSample));
}

uint16_t TSourceAudioAttributes::Channels() const
{
    return uint16_t(fact(*this, TFact::Channels));
}

int64_t TSourceAudioAttributes::SampleCount() const
{
    return fact(*this, TFact::SampleCount);
}

uint32_t TSourceAudioAttributes::SamplesPerSec() const
{
    return uint32_t(fact(*this, TFact::SamplesPerSec));
}

namespace {
// Two bytes decide; the TIFF marks need four.
TTagPictureFormat sniff(const uint8_t *b, int64_t size)
{
    // Guards the reads of b[0] and b[1] below; the TIFF test has its own guard for four bytes.
    if (size < 2)
        return TTagPictureFormat::tpfUnknown;
    if (b[0] == 'G' && b[1] == 'I')
        return TTagPictureFormat::tpfGIF;
    if (b[0] == 'B' && b[1] == 'M')
        return TTagPictureFormat::tpfBMP;
    if (b[0] == 0x89 && b[1] == 0x50)
        return TTagPictureFormat::tpfPNG;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return TTagPictureFormat::tpfJPEG;
    // The two byte orders of the same mark: "II" with 42 stored low byte first, and "MM" with 42
    // stored high byte first.
    if (size >= 4
        && ((b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00)
            || (b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A)))
        return TTagPictureFormat::tpfTIFF;
    return TTagPictureFormat::tpfUnknown;
}
} // namespace

TTagPictureFormat PicturePointerType(const void *data, int64_t size)
{
    // Asks for more than two bytes, so a buffer of exactly two is unknown here although sniff
    // would accept it.
    if (!data || size <= 2)
        return TTagPictureFormat::tpfUnknown;
    return sniff(static_cast<const uint8_t *>(data), size);
}

TTagPictureFormat PictureStreamType(TStream *stream)
{
    if (!stream)
        return TTagPictureFormat::tpfUnknown;
    TTagPictureFormat format = TTagPictureFormat::tpfUnknown;
    try {
        if (stream->Size() > 0) {
            stream->SetPosition(0);
            // The size of what was read is passed on, not 4, so a shorter result is judged only by
            // the bytes it has.
            const QByteArray head = stream->ReadBytes(4);
            format = sniff(reinterpret_cast<const uint8_t *>(head.constData()), head.size());
        }
        // Outside the size test, so an empty stream is set back as well.
        stream->SetPosition(0);
    } catch (const std::exception &) {
        // Drops a format already found when the rewind after it failed. The second rewind is a
        // last attempt, and its own failure is swallowed so that the caller still gets a result.
        format = TTagPictureFormat::tpfUnknown;
        try {
            stream->SetPosition(0);
        } catch (const std::exception &) {
        }
    }
    return format;
}

namespace {
// The index is the picture type itself, so "Cover (front)" at index 3 means type 3. Reordering or
// removing an entry would change the numbers returned below.
constexpr const char16_t *kID3v2PictureTypes[] = {
    u"Other",
    u"32x32 pixels 'file icon' (PNG only)",
    u"Other file icon",
    u"Cover (front)",
    u"Cover (back)",
    u"Leaflet page",
    u"Media (e.g. label side of CD)",
    u"Lead artist/lead performer/soloist",
    u"Artist/performer",
    u"Conductor",
    u"Band/Orchestra",
    u"Composer",
    u"Lyricist/text writer",
    u"Recording Location",
    u"During recording",
    u"During performance",
    u"Movie/video screen capture",
    u"A bright coloured fish",
    u"Illustration",
    u"Band/artist logotype",
    u"Publisher/Studio logotype",
};
} // namespace

int StringToID3v2PictureType(const QString &text)
{
    for (int type = 0; type < int(std::size(kID3v2PictureTypes)); ++type)
        if (SameTextAscii(text, QString::fromUtf16(kID3v2PictureTypes[type])))
            return type;
    // The same value as a match on "Other", so a caller cannot tell an unknown text from that
    // type.
    return 0;
}
