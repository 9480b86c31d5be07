#include "engine/BassAccess.h"

#include "platform/bass/BassTags.h"
#include "tags/formats2/TagsLibrary.h"

#include <QHash>
#include <atomic>

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr double NoGain = -100.0;

std::atomic<int> lastInfoError{0};

// The add-on's format codes and the record fields they fill, in reading order.
const std::pair<const char *, void (TMusicFileInfo::*)(const QString &)> tagFields[] = {
    {"%ARTI", &TMusicFileInfo::setArtist},   {"%ALBM", &TMusicFileInfo::setAlbum},
    {"%TITL", &TMusicFileInfo::setTitle},    {"%TRCK", &TMusicFileInfo::setNumber},
    {"%YEAR", &TMusicFileInfo::setYear},     {"%COMP", &TMusicFileInfo::setComposer},
    {"%AART", &TMusicFileInfo::setAlbumArtist}, {"%CMNT", &TMusicFileInfo::setComment},
    {"%GNRE", &TMusicFileInfo::setGenre},
};

// The tag front's common names and the record fields they replace.
const std::pair<const char *, void (TMusicFileInfo::*)(const QString &)> frontFields[] = {
    {"ARTIST", &TMusicFileInfo::setArtist},       {"ALBUM", &TMusicFileInfo::setAlbum},
    {"TITLE", &TMusicFileInfo::setTitle},         {"TRACKNUMBER", &TMusicFileInfo::setNumber},
    {"COMPOSER", &TMusicFileInfo::setComposer},
    {"CONDUCTOR", &TMusicFileInfo::setConductor}, {"ALBUMARTIST", &TMusicFileInfo::setAlbumArtist},
    {"COMMENT", &TMusicFileInfo::setComment},     {"GENRE", &TMusicFileInfo::setGenre},
};

// The front names a year "YEAR" only where the format has a year field of its own (ID3v2.3,
// MP4, APEv2, WMA); ID3v2.4, Vorbis comments and FLAC carry the year in a date.
const char *const yearNames[] = {"YEAR", "RECORDINGDATE", "DATE", "RELEASEDATE"};

QString frontYear(const TTags &tags)
{
    for (const char *name : yearNames) {
        QString year = tags.GetTag(QLatin1String(name));
        if (!year.isEmpty())
            return year;
    }
    return {};
}

bool isMPEGStream(const qvbass::BassChannelInfo &info)
{
    return info.ctype == qvbass::BASS_CTYPE_STREAM_MP1 || info.ctype == qvbass::BASS_CTYPE_STREAM_MP2
        || info.ctype == qvbass::BASS_CTYPE_STREAM_MP3;
}

void applyMPEGChannelMode(TMusicFileInfo &r, TMPEGChannelMode mode)
{
    switch (mode) {
    case TMPEGChannelMode::tmpegcmMono: r.setChannelmode(3); break;
    case TMPEGChannelMode::tmpegcmDualChannel: r.setChannelmode(2); break;
    case TMPEGChannelMode::tmpegcmJointStereo: r.setChannelmode(1); break;
    case TMPEGChannelMode::tmpegcmStereo: r.setChannelmode(0); break;
    case TMPEGChannelMode::tmpegcmUnknown: break;
    }
}

// Replaces the tags with the front's whenever it can open the file and adds what only its
// format objects know. A later format overwrites what an earlier one set.
void applyTagFront(TMusicFileInfo &r, const QString &filename, const qvbass::BassChannelInfo &info)
{
    TTags tags;
    if (tags.LoadFromFile(filename) != TAGS_LOAD_OK)
        return;
    for (const auto &[name, setter] : frontFields)
        (r.*setter)(tags.GetTag(QLatin1String(name)));
    r.setYear(frontYear(tags));
    r.setPictureCount(tags.CoverArtCount());
    r.setTrackgain(TBassAccess::ParseReplayGain(tags.GetTag(QStringLiteral("REPLAYGAIN_TRACK_GAIN"))));
    r.setAlbumgain(TBassAccess::ParseReplayGain(tags.GetTag(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"))));
    r.setBpm(tags.GetTag(QStringLiteral("BPM")));
    const double days = tags.SourceAudioAttributes.PlayTime() / SecondsPerDay;
    if (days >= 0)
        r.setDuration(days);

    if (tags.MP4Tag.Loaded())
        r.setIsVBR(true);
    if (tags.OggVorbisAndOpusTag.Loaded) {
        r.setVendor(tags.OggVorbisAndOpusTag.VendorString);
        r.setIsVBR(true);
    }
    if (tags.FlacTag.Loaded) {
        r.setVendor(tags.FlacTag.VendorString);
        r.setIsVBR(true);
    }
    if (tags.WMATag.Loaded) {
        r.setVendor(tags.WMATag.CodecInfo());
        r.setIsVBR(true);
    }
    // The MPEG header is read with or without a tag in front of the audio: an untagged VBR
    // file must not pass for CBR.
    const TID3v2Tag &id3 = tags.ID3v2Tag;
    if (id3.SourceFileType() == TSourceFileType::sftMPEG && (id3.Loaded || isMPEGStream(info))) {
        r.setIsVBR(id3.MPEGInfo.VBR);
        applyMPEGChannelMode(r, id3.MPEGInfo.ChannelMode);
        r.setVendor(id3.MPEGInfo.EncoderShortVersionString);
    }
}

const QHash<int, QString> &errorTexts()
{
    static const QHash<int, QString> texts = {
        {0, QStringLiteral("All is OK")},
        {1, QStringLiteral("Memory error")},
        {2, QStringLiteral("Can't open the file")},
        {3, QStringLiteral("Can't find a free/valid driver")},
        {4, QStringLiteral("The sample buffer was lost")},
        {5, QStringLiteral("Invalid handle")},
        {6, QStringLiteral("Unsupported sample format")},
        {7, QStringLiteral("Invalid playback position")},
        {8, QStringLiteral("BASS_Init has not been successfully called")},
        {9, QStringLiteral("BASS_Start has not been successfully called")},
        {12, QStringLiteral("No CD in drive")},
        {13, QStringLiteral("Invalid track number")},
        {14, QStringLiteral("Already initialized/paused/whatever")},
        {16, QStringLiteral("Not paused")},
        {17, QStringLiteral("Not an audio track")},
        {18, QStringLiteral("Can't get a free channel")},
        {19, QStringLiteral("An illegal type was specified")},
        {20, QStringLiteral("An illegal parameter was specified")},
        {21, QStringLiteral("No 3D support")},
        {22, QStringLiteral("No EAX support")},
        {23, QStringLiteral("Illegal device number")},
        {24, QStringLiteral("Not playing")},
        {25, QStringLiteral("Illegal sample rate")},
        {27, QStringLiteral("The stream is not a file stream")},
        {29, QStringLiteral("No hardware voices available")},
        {31, QStringLiteral("The MOD music has no sequence data")},
        {32, QStringLiteral("No internet connection could be opened")},
        {33, QStringLiteral("Couldn't create the file")},
        {34, QStringLiteral("Effects are not available")},
        {35, QStringLiteral("The channel is playing")},
        {37, QStringLiteral("Requested data is not available")},
        {38, QStringLiteral("The channel is a 'decoding channel'")},
        {39, QStringLiteral("A sufficient DirectX version is not installed")},
        {40, QStringLiteral("Connection timedout")},
        {41, QStringLiteral("Unsupported file format")},
        {42, QStringLiteral("Unavailable speaker")},
        {43, QStringLiteral("Invalid BASS version (used by add-ons)")},
        {44, QStringLiteral("Codec is not available/supported")},
        {45, QStringLiteral("The channel/file has ended")},
        {46, QStringLiteral("The device is busy (eg. in \"exclusive\" use by another process)")},
        {1000, QStringLiteral("BassWma: the file is protected")},
        {1001, QStringLiteral("BassWma: WM9 is required")},
        {1002, QStringLiteral("BassWma: access denied (user/pass is invalid)")},
        {1003, QStringLiteral("BassWma: no appropriate codec is installed")},
        {1004, QStringLiteral("BassWma: individualization is needed")},
        {2000, QStringLiteral("BassEnc: ACM codec selection cancelled")},
        {2100, QStringLiteral("BassEnc: Access denied (invalid password)")},
        {3000, QStringLiteral("BassVst: the given effect has no inputs and is probably a VST instrument and no effect")},
        {3001, QStringLiteral("BassVst: the given effect has no outputs")},
        {3002, QStringLiteral("BassVst: the given effect does not support realtime processing")},
        {5000, QStringLiteral("BASSWASAPI: no WASAPI available")},
        {6000, QStringLiteral("BASS_AAC: non-streamable due to MP4 atom order ('mdat' before 'moov')")},
        {-1, QStringLiteral("Some other mystery error")},
    };
    return texts;
}

} // namespace

QString TBassAccess::BassErrorMessage(int code)
{
    return errorTexts().value(code, QStringLiteral("Unknown error")) + QStringLiteral(" (Code: %1)").arg(code);
}

int TBassAccess::LastInfoError()
{
    return lastInfoError.load();
}

IMusicFileInfo TBassAccess::GetTagInfoOld(const QString &filename, qvbass::BassChannelInfo &info)
{
    using namespace qvbass;
    auto result = std::make_shared<TMusicFileInfo>();
    info = BassChannelInfo();
    const std::unique_ptr<BassStream> stream = BassStream::createFile(filename, BASS_UNICODE | BASS_STREAM_DECODE);
    if (!stream) {
        // Opening is where this layer learns what it cannot describe.
        lastInfoError = BassErrorGetCode();
        return result;
    }
    for (const auto &[format, setter] : tagFields)
        ((*result).*setter)(QString::fromUtf8(TAGS_Read(*stream, format)));
    info = stream->info();
    result->setBitrate(int(stream->bitrate()));
    result->setSampleRate(info.freq);
    result->setDuration(stream->bytesToSeconds(stream->length()) / SecondsPerDay);
    int bits = info.origres;
    if (bits == 0)
        bits = (info.flags & BASS_SAMPLE_8BITS) ? 8 : 16;
    result->setChannelmode(info.chans == 1 ? 3 : 0);
    result->setBps(bits);
    return result;
}

IMusicFileInfo TBassAccess::GetTagInfo(const QString &filename)
{
    qvbass::BassChannelInfo info;
    IMusicFileInfo result = GetTagInfoOld(filename, info);
    applyTagFront(*result, filename, info);
    return result;
}

double TBassAccess::ParseReplayGain(const QString &text)
{
    QString number;
    for (const QChar c : text) {
        if (c == QLatin1Char(','))
            number += QLatin1Char('.');
        else if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QStringView(u"+-.").contains(c))
            number += c;
    }
    if (number.isEmpty())
        return NoGain;
    bool ok = false;
    const double gain = number.toDouble(&ok);
    return ok ? gain : NoGain;
}
