/*
 * Reads the tags and technical facts of audio files and plays files through BASS, one stream per
 * slot. For a record, a decoding stream gives the first values, the tag library then overrides
 * them, and the facts of an MPEG header go last. For playback, InitDevice binds a slot to a
 * device, StartPlayback creates and starts the stream, and ApplyVolume sets its level. Callers
 * poll GetEngineState, which also finds the end of a song. A stream that fades out has left its
 * slot and is stopped by a timer.
 */
#include "engine/BassAccess.h"

#include "core/ResStrings.h"
#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "platform/bass/BassTags.h"
#include "tags/formats2/TagsLibrary.h"

#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Durations and the positions of the DT methods are fractions of a day: a track of 216 seconds is
// 216 / 86400 = 0.0025.
constexpr double SecondsPerDay = 86400.0;
// Stands for a missing ReplayGain value. It lies below NoReplayGainBelow (-99), so gainRule treats
// a track that carries it as one without a gain.
constexpr double NoGain = -100.0;

std::atomic<int> lastInfoError{0};

// The add-on's format codes and the record fields they fill, in reading order.
const std::pair<const char *, void (TMusicFileInfo::*)(const QString &)> tagFields[] = {
    {"%ARTI", &TMusicFileInfo::setArtist},      {"%ALBM", &TMusicFileInfo::setAlbum},
    {"%TITL", &TMusicFileInfo::setTitle},       {"%TRCK", &TMusicFileInfo::setNumber},
    {"%YEAR", &TMusicFileInfo::setYear},        {"%COMP", &TMusicFileInfo::setComposer},
    {"%AART", &TMusicFileInfo::setAlbumArtist}, {"%CMNT", &TMusicFileInfo::setComment},
    {"%GNRE", &TMusicFileInfo::setGenre},
};

// The tag front's common names and the record fields they replace.
const std::pair<const char *, void (TMusicFileInfo::*)(const QString &)> frontFields[] = {
    {"ARTIST", &TMusicFileInfo::setArtist},
    {"ALBUM", &TMusicFileInfo::setAlbum},
    {"TITLE", &TMusicFileInfo::setTitle},
    {"TRACKNUMBER", &TMusicFileInfo::setNumber},
    {"COMPOSER", &TMusicFileInfo::setComposer},
    {"CONDUCTOR", &TMusicFileInfo::setConductor},
    {"ALBUMARTIST", &TMusicFileInfo::setAlbumArtist},
    {"COMMENT", &TMusicFileInfo::setComment},
    {"GENRE", &TMusicFileInfo::setGenre},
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

// The shared channel-mode code of the header's mode; -1 when the header did not tell.
int mpegChannelModeCode(TMPEGChannelMode mode)
{
    // StreamFacts uses the same codes but knows only 3 for mono and 0 for the rest; the header
    // alone tells joint stereo (1) and dual channel (2) apart from plain stereo.
    switch (mode) {
    case TMPEGChannelMode::tmpegcmMono: return 3;
    case TMPEGChannelMode::tmpegcmDualChannel: return 2;
    case TMPEGChannelMode::tmpegcmJointStereo: return 1;
    case TMPEGChannelMode::tmpegcmStereo: return 0;
    case TMPEGChannelMode::tmpegcmUnknown: break;
    }
    return -1;
}

// The tags and facts of the front, when it can open the file; the MPEG header's facts are kept
// in front, as whether they apply may depend on the stream (applyMPEGFacts).
bool readTagFront(TMusicFileInfo &r, const QString &filename, TBassAccess::TFrontTagRead &front)
{
    TTags tags;
    // The import keeps only how many pictures there are: their bytes are not read.
    tags.ParseCoverArts = false;
    if (tags.LoadFromFile(filename) != TAGS_LOAD_OK)
        return false;
    for (const auto &[name, setter] : frontFields)
        (r.*setter)(tags.GetTag(QLatin1String(name)));
    r.setYear(frontYear(tags));
    r.setPictureCount(tags.PictureCountOfFormats());
    r.setTrackgain(TBassAccess::ParseReplayGain(tags.GetTag(QStringLiteral("REPLAYGAIN_TRACK_GAIN"))));
    r.setAlbumgain(TBassAccess::ParseReplayGain(tags.GetTag(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"))));
    r.setBpm(tags.GetTag(QStringLiteral("BPM")));
    // A play time of 0 still counts as known; only a negative one leaves the duration to the
    // stream.
    const double days = tags.SourceAudioAttributes.PlayTime() / SecondsPerDay;
    front.durationKnown = days >= 0;
    if (front.durationKnown)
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
    const TID3v2Tag &id3 = tags.ID3v2Tag;
    front.mpegSource = id3.SourceFileType() == TSourceFileType::sftMPEG;
    front.mpegTagLoaded = id3.Loaded;
    front.mpegVBR = id3.MPEGInfo.VBR;
    front.mpegChannelMode = mpegChannelModeCode(id3.MPEGInfo.ChannelMode);
    front.mpegVendor = id3.MPEGInfo.EncoderShortVersionString;
    return true;
}

// The MPEG header is read with or without a tag in front of the audio: an untagged VBR file
// must not pass for CBR.
void applyMPEGFacts(TMusicFileInfo &r, const TBassAccess::TFrontTagRead &front, bool mpegStream)
{
    // Either sign is enough for an MPEG source: an MP3 without a tag has mpegTagLoaded false but
    // mpegStream true, so its header facts still apply. A file that the front does not class as
    // MPEG is left alone, whatever the stream says.
    if (!front.mpegSource || !(front.mpegTagLoaded || mpegStream))
        return;
    r.setIsVBR(front.mpegVBR);
    // -1 means that the header gave no mode; the code from StreamFacts then stays.
    if (front.mpegChannelMode >= 0)
        r.setChannelmode(front.mpegChannelMode);
    r.setVendor(front.mpegVendor);
}

// Overwrites the duration as well, so the front's duration has to be set after this call:
// GetTagInfo reads the front later, and CompleteTagInfo saves the value first and puts it back.
void applyStreamFacts(TMusicFileInfo &r, const TBassAccess::TStreamFacts &facts)
{
    r.setBitrate(facts.bitrate);
    r.setSampleRate(facts.sampleRate);
    r.setDuration(facts.duration);
    r.setChannelmode(facts.channelmode);
    r.setBps(facts.bps);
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
        {3000,
         QStringLiteral("BassVst: the given effect has no inputs and is probably a VST instrument and no effect")},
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
    // Code 2 gives "Can't open the file (Code: 2)"; a code that is not in the table, such as 10,
    // gives "Unknown error (Code: 10)".
    return errorTexts().value(code, QStringLiteral("Unknown error")) + QStringLiteral(" (Code: %1)").arg(code);
}

int TBassAccess::LastInfoError()
{
    // GetTagInfoOld sets the code when a file does not open and leaves it alone on success, so it
    // tells nothing about whether the newest read worked.
    return lastInfoError.load();
}

// Works from BASS alone, with a decoding stream, which is read and not heard. When the file does
// not open, the caller still gets a record, an empty one, and info is back at its defaults.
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
    applyStreamFacts(*result, StreamFacts(stream.get()));
    return result;
}

// GetTagInfoOld has to run first: it fills the record with what BASS knows and gives the stream
// type that applyMPEGFacts needs. When the stream does not open but the front can read the file,
// the record still gets the front's tags and duration.
IMusicFileInfo TBassAccess::GetTagInfo(const QString &filename)
{
    qvbass::BassChannelInfo info;
    IMusicFileInfo result = GetTagInfoOld(filename, info);
    // Replaces the tags with the front's whenever it can open the file and adds what only its
    // format objects know. A later format overwrites what an earlier one set.
    TFrontTagRead front;
    if (readTagFront(*result, filename, front))
        applyMPEGFacts(*result, front, isMPEGStream(info));
    return result;
}

// First step of a read in two parts that opens no stream itself: the caller keeps front and passes
// it to CompleteTagInfo once it has the StreamFacts of a stream.
bool TBassAccess::GetFrontTagInfo(const QString &filename, TMusicFileInfo &record, TFrontTagRead &front)
{
    return readTagFront(record, filename, front);
}

TBassAccess::TStreamFacts TBassAccess::StreamFacts(const qvbass::BassStream *stream)
{
    // Without a stream the facts are those of a new record, so CompleteTagInfo puts these fields
    // back to their defaults.
    if (!stream) {
        const TMusicFileInfo empty;
        return {empty.Bitrate(), empty.SampleRate(), empty.Duration(), empty.Channelmode(), empty.bps(), false};
    }
    const qvbass::BassChannelInfo info = stream->info();
    // A resolution of 0 means that BASS does not know the original one; the sample format of the
    // stream then decides between 8 and 16 bits.
    int bits = info.origres;
    if (bits == 0)
        bits = (info.flags & qvbass::BASS_SAMPLE_8BITS) ? 8 : 16;
    return {int(stream->bitrate()),  int(info.freq), stream->bytesToSeconds(stream->length()) / SecondsPerDay,
            info.chans == 1 ? 3 : 0, bits,           isMPEGStream(info)};
}

// Keeps the precedence of GetTagInfo: stream facts first, then the front's duration when it knows
// one, then the MPEG header. For a joint stereo MP3, StreamFacts gives channel mode 0 and
// applyMPEGFacts then makes it 1; the other way round the 1 would be lost.
void TBassAccess::CompleteTagInfo(TMusicFileInfo &record, const TFrontTagRead &front, const TStreamFacts &facts)
{
    const double frontDuration = record.Duration();
    applyStreamFacts(record, facts);
    if (front.durationKnown)
        record.setDuration(frontDuration);
    applyMPEGFacts(record, front, facts.mpegStream);
}

// Keeps digits, signs and separators, drops the rest and reads a comma as a point: "-6,50 dB"
// becomes "-6.50" and gives -6.5. Text without such characters, or text that does not parse, such
// as "1.2.3", gives NoGain, so that it is not mistaken for a true gain of 0 dB.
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

// ---------------------------------------------------------------------------------------------
// Devices and playback

namespace {

using namespace qvbass;

constexpr int InitRate = 44100;
// BASS_STREAM_AUTOFREE makes a stream free itself once it stops or ends, which is why ScheduleStop
// only stops it and Inject keeps no handle. createStream drops BASS_SAMPLE_FLOAT when a float
// stream cannot be made.
constexpr uint32_t PlaybackFlags = BASS_UNICODE | BASS_ASYNCFILE | BASS_STREAM_AUTOFREE | BASS_SAMPLE_FLOAT;
constexpr double HalfSecondDT = 0.5 / SecondsPerDay;
constexpr int InjectSlideMs = 100;
constexpr double MaxVolume = 2.0;
constexpr double MaxTrackGain = 50;
constexpr double MinTrackGain = -70;
constexpr double NoReplayGainBelow = -99;

const QString LogSource = QStringLiteral("TBassAccess");

void logLine(TLogLevel level, const QString &message)
{
    TLogger::writelogfile(LogSource, level, message);
}

QString format(const char *pattern, const QVariantList &args)
{
    return FormatText(QString::fromLatin1(pattern), args);
}

QString lastErrorText()
{
    return TBassAccess::BassErrorMessage(BassErrorGetCode());
}

int flagNumber(bool value)
{
    return value ? -1 : 0;
}

QString settingName(TDeviceId slot)
{
    // The number is the slot's enum value plus one and part of the stored name, so reordering
    // TDeviceId would make slots read each other's devices.
    return QStringLiteral("AudioDeviceID%1").arg(int(slot) + 1);
}

// The device's name beside its number, so that the device is found again when the system
// numbers its devices in another order.
QString nameSettingName(TDeviceId slot)
{
    return QStringLiteral("AudioDeviceName%1").arg(int(slot) + 1);
}

} // namespace

// Chooses a device for the primary slot only: the stored number is checked against the stored name
// and handed to setDeviceID1. The other slots start at -1, which SelectDevice and InitDevice take
// as the default device.
TBassAccess::TBassAccess(quintptr ParentHandle) : FTimerContext(std::make_unique<QObject>())
{
    logLine(TLogLevel::DEBUG, QStringLiteral("Audio decoders: ") + BassAudioDecoderNames().join(QStringLiteral(", ")));
    FapplyReplayGain = true;
    FHandle = ParentHandle;
    // The stored options take effect from the start, not only once the settings dialog sets them.
    if (Settings) {
        FuseFading = Settings->UseCrossfading;
        Fcontinuousplaying = Settings->PlayNextSong;
    }
    // Has to come before a device is chosen: the enumeration goes through GetDeviceInfo, which
    // records FDefaultDeviceID on the way, and the fallback below relies on it.
    LogDevices();
    int stored = -1;
    QString storedName;
    try {
        stored = TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), settingName(idPrimary), -1);
        storedName = TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), nameSettingName(idPrimary), {});
    } catch (const std::exception &e) {
        TLogger::LogException(LogSource, QStringLiteral("Could not read the stored audio device"), e, false);
    }
    setDeviceID1(deviceByStoredName(stored, storedName));
    // Meant for a stored -1 (nothing stored) or 0 (the no-sound device): the default device is
    // tried when the slot has no number of 1 or more.
    if (DeviceID1() < 1 && FDefaultDeviceID > 0)
        setDeviceID1(FDefaultDeviceID);
    for (int slot = idSecondary; slot < SlotCount; ++slot)
        FDeviceIDs[slot] = -1;
}

TBassAccess::~TBassAccess()
{
    // Dropping the context first cancels the timers of ScheduleStop, so none of them fires after
    // the devices below are closed.
    FTimerContext.reset();
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (FEngineStates[slot] != ENGINE_STOP)
            BassStreamFree(FStreams[slot]);
        FStreams[slot] = 0;
        FFileNames[slot].clear();
        FEngineStates[slot] = ENGINE_STOP;
    }
    // Every device the engine opened is closed, with the streams still fading out on it.
    for (int device : FOpenedDevices) {
        // BassFree closes the current device, so each one has to be selected first.
        if (BassSetDevice(device))
            BassFree();
    }
}

// --- devices -----------------------------------------------------------------------------

bool TBassAccess::GetDeviceInfo(int device, TBassDeviceInfo &info)
{
    BassDeviceInfo raw;
    if (!BassGetDeviceInfo(device, raw))
        return false;
    info.name = raw.name;
    info.driver = raw.driver;
    info.enabled = raw.flags & BASS_DEVICE_ENABLED;
    info.isDefault = raw.flags & BASS_DEVICE_DEFAULT;
    info.initialized = raw.flags & BASS_DEVICE_INIT;
    // Others rely on this side effect: each look at the default device refreshes FDefaultDeviceID,
    // which SelectDevice and InitDevice use in place of -1.
    if (info.isDefault)
        FDefaultDeviceID = device;
    return true;
}

void TBassAccess::LogDevices()
{
    logLine(TLogLevel::DEBUG, QStringLiteral("Enumerating available audio devices..."));
    TBassDeviceInfo info;
    for (int device = 1; GetDeviceInfo(device, info); ++device) {
        QString flags = info.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled");
        if (info.isDefault)
            flags += QStringLiteral(", default device");
        logLine(TLogLevel::DEBUG,
                format("Device %d: Name: %s, Driver: %s, flags: %s",
                       {device, QString::fromUtf8(info.name), QString::fromUtf8(info.driver), flags}));
    }
    logLine(TLogLevel::DEBUG, QStringLiteral("Enumerating available audio devices finished."));
}

int TBassAccess::DeviceCount() const
{
    int count = 0;
    BassDeviceInfo info;
    // The first number that BASS does not know ends the count. It starts at 1, which leaves out
    // the no-sound device 0.
    while (BassGetDeviceInfo(count + 1, info))
        ++count;
    return count;
}

int TBassAccess::ActiveDeviceCount() const
{
    int active = 0;
    BassDeviceInfo info;
    for (int device = 1; BassGetDeviceInfo(device, info); ++device)
        active += (info.flags & BASS_DEVICE_ENABLED) ? 1 : 0;
    return active;
}

std::vector<std::pair<int, QString>> TBassAccess::GetActiveDevices()
{
    std::vector<std::pair<int, QString>> devices;
    BassDeviceInfo info;
    for (int device = 1; BassGetDeviceInfo(device, info); ++device) {
        if (info.flags & BASS_DEVICE_ENABLED)
            devices.emplace_back(device, QString::fromUtf8(info.name));
    }
    return devices;
}

int TBassAccess::GetDefaultDeviceId()
{
    BassDeviceInfo info;
    for (int device = 1; BassGetDeviceInfo(device, info); ++device) {
        if (info.flags & BASS_DEVICE_DEFAULT)
            return device;
    }
    return -1;
}

QString TBassAccess::FormatVersion(uint32_t version)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version >> 24 & 0xFF)
        .arg(version >> 16 & 0xFF)
        .arg(version >> 8 & 0xFF)
        .arg(version & 0xFF);
}

QString TBassAccess::GetBassVersion()
{
    return FormatVersion(BassGetVersion());
}

// BASS creates a stream on the thread's current device, so StartPlayback and Inject call this
// before they create one. -2 keeps the current device; -1 stands for the known default, or for the
// no-sound device 0 when none is known. A failure is logged and not raised.
void TBassAccess::SelectDevice(int device)
{
    if (device == -2)
        return;
    const int target = device != -1 ? device : std::max(FDefaultDeviceID, 0);
    if (BassGetDevice() == target)
        return;
    BassSetDevice(target);
    const int code = BassErrorGetCode();
    if (code != BASS_OK)
        logLine(TLogLevel::ERROR,
                QStringLiteral("Could not set device, code=%1: %2").arg(code).arg(BassErrorMessage(code)));
}

// Keeps a stored choice on the same hardware. With 2 and "Speakers" stored, while number 2 is now
// "HDMI" and number 3 is "Speakers", the result is 3. The number comes back unchanged when it is
// below 1, no name is stored, its name still matches or no enabled device bears the name.
int TBassAccess::deviceByStoredName(int device, const QString &name)
{
    TBassDeviceInfo info;
    if (device < 1 || name.isEmpty() || (GetDeviceInfo(device, info) && QString::fromUtf8(info.name) == name))
        return device;
    for (int other = 1; GetDeviceInfo(other, info); ++other) {
        if (info.enabled && QString::fromUtf8(info.name) == name) {
            logLine(TLogLevel::DEBUG, QStringLiteral("Device \"%1\" is now number %2").arg(name).arg(other));
            return other;
        }
    }
    return device;
}

void TBassAccess::storeDevice(TDeviceId slot, int device)
{
    if (slot == idPrimary && Settings)
        Settings->AudioDeviceID = device; // or saving the options at exit would write the old one back
    try {
        TRegistryEx::WriteInteger(QStringLiteral("Settings"), settingName(slot), device);
        TBassDeviceInfo info;
        if (GetDeviceInfo(device, info))
            TRegistryEx::WriteString(QStringLiteral("Settings"), nameSettingName(slot), QString::fromUtf8(info.name));
    } catch (const std::exception &e) {
        TLogger::LogException(LogSource, QStringLiteral("Could not store the audio device"), e, false);
    }
}

// On success the device joins FOpenedDevices, which the destructor closes. On failure the slot
// stays as it was, and the BASS error code is left for the caller to read.
bool TBassAccess::initSlotDevice(TDeviceId slot, int device)
{
    if (!BassInit(device, InitRate))
        return false;
    // The device really opened (-1 names whichever is the default now).
    FDeviceIDs[slot] = BassGetDevice();
    FOpenedDevices.insert(FDeviceIDs[slot]);
    return true;
}

// Binds a slot to a device in steps: one that is already initialised is shared without a second
// BassInit, and an enabled one is opened. For the primary slot a failure leads on to the default
// device, then to the no-sound device, and raises EQvError only when that fails too. Another slot
// whose device does not open keeps its old number, with just a log line.
void TBassAccess::InitDevice(TDeviceId slot, int device)
{
    if (device == FDeviceIDs[slot])
        return;
    const int d = device == -1 ? FDefaultDeviceID : device;
    TBassDeviceInfo info;
    const bool haveInfo = GetDeviceInfo(d, info);
    if (!haveInfo) {
        logLine(TLogLevel::ERROR,
                QStringLiteral("Failed to get device info for id %1, %2").arg(d).arg(lastErrorText()));
    } else if (info.initialized) {
        FDeviceIDs[slot] = d;
        storeDevice(slot, d);
        return;
    }
    logLine(TLogLevel::DEBUG, QStringLiteral("Setting device ID%1 to %2").arg(int(slot)).arg(d));
    SelectDevice(FDeviceIDs[slot]);
    // Without the name StartPlayback cannot resume the old file, so the next play creates a stream
    // on the new device.
    FFileNames[slot].clear();

    bool opened = false;
    if (d == -1 || haveInfo) {
        const QString quotedName = QLatin1Char('"') + QString::fromUtf8(info.name) + QLatin1Char('"');
        if (d == -1)
            logLine(TLogLevel::DEBUG, QStringLiteral("Intializing default device."));
        else if (info.enabled)
            logLine(TLogLevel::DEBUG, QStringLiteral("Intializing Device %1 with ID %2").arg(quotedName).arg(d));
        else
            logLine(TLogLevel::ERROR, QStringLiteral("Device %1 with ID %2 is not enabled!").arg(quotedName).arg(d));
        if (d == -1 || info.enabled) {
            opened = initSlotDevice(slot, d);
            if (opened)
                logLine(
                    TLogLevel::DEBUG,
                    QStringLiteral("Successfully initialized device id %1 -> %2").arg(int(slot)).arg(FDeviceIDs[slot]));
            else
                logLine(TLogLevel::ERROR, QStringLiteral("Init for id %1 failed: %2").arg(d).arg(lastErrorText()));
        }
    }
    if (!opened && slot == idPrimary) {
        if (initSlotDevice(slot, -1)) {
            opened = true;
            logLine(
                TLogLevel::DEBUG,
                QStringLiteral("Retrying default ID%1 succeeded, now using %2").arg(int(slot)).arg(FDeviceIDs[slot]));
        } else {
            // Built before the no-sound device is tried, since that attempt replaces the BASS
            // error code reported here.
            const QString failure =
                QStringLiteral("Error initializing Device ID%1 %2: %3").arg(int(slot)).arg(d).arg(lastErrorText());
            logLine(TLogLevel::ERROR, failure);
            // With no device left the program still starts: it plays on the no-sound device.
            opened = initSlotDevice(slot, 0) || (BassErrorGetCode() == BASS_ERROR_ALREADY && BassSetDevice(0));
            if (!opened)
                throw EQvError(failure);
            // Set here as well because device 0 may have been open already; initSlotDevice then
            // failed and left the slot's number alone.
            FDeviceIDs[slot] = 0;
            logLine(TLogLevel::ERROR,
                    QStringLiteral("No output device could be opened: playing on the no-sound device"));
        }
    }
    if (opened)
        storeDevice(slot, FDeviceIDs[slot]);
}

// --- volume ------------------------------------------------------------------------------

float TBassAccess::crossFaderFactor(TDeviceId slot) const
{
    // idPrimary and idSecondaryPrelisten get the fader's value, the other slots its complement: at
    // 0.25 the first two play with factor 0.25 and the others with 0.75.
    return slot == idPrimary || slot == idSecondaryPrelisten ? FCrossFader : 1.0f - FCrossFader;
}

// Adds up decibels. With a manual gain of 1, a track gain of -8 and FpreAmpReplayGain at 3 the
// result is 1 - 8 + 3 = -4. A track gain below -99 counts as missing, and FpreAmpNonReplayGain
// then takes the place of both.
double TBassAccess::gainRule(TDeviceId slot, double trackGain) const
{
    if (!FapplyReplayGain)
        return FManualGain[slot];
    if (trackGain < NoReplayGainBelow)
        return FManualGain[slot] + FpreAmpNonReplayGain;
    return FManualGain[slot] + trackGain + FpreAmpReplayGain;
}

// Multiplies the device volume by the gain's linear factor: 80 percent with -6 dB gives 0.8 *
// 0.501 = 0.40, while 100 percent with +12 dB gives 3.98 and is cut to 2.0. Cross-fader and
// channel volume are applied after the cut. slideMs counts only while fading is on; otherwise the
// level jumps.
void TBassAccess::ApplyVolume(TDeviceId slot, int slideMs)
{
    const HSTREAM stream = FStreams[slot];
    if (stream == 0)
        return;
    const double gain = gainRule(slot, FTrackGain[slot]);
    double vol = GetMainVolume(slot) / 100.0 * std::pow(10.0, gain / 20.0);
    logLine(TLogLevel::DEBUG, format("Setting target volume to %1.0n", {vol * 100}));
    vol = std::clamp(vol, 0.0, MaxVolume);
    const float level = float(vol) * crossFaderFactor(slot) * FChannelVolume[slot];
    if (FuseFading && slideMs > 0)
        BassChannelSlideAttribute(stream, BASS_ATTRIB_VOL, level, uint32_t(slideMs));
    else
        BassChannelSetAttribute(stream, BASS_ATTRIB_VOL, level);
    BassChannelSetAttribute(stream, BASS_ATTRIB_PAN, FPanning[slot]);
    // Kept without the cross-fader and channel factors, so that RefreshVolume can multiply in the
    // current ones without working out the gain again.
    FTargetVolume[slot] = float(vol);
    FTargetGain[slot] = float(gain);
}

void TBassAccess::RefreshVolume(TDeviceId slot)
{
    if (FStreams[slot] != 0)
        BassChannelSetAttribute(FStreams[slot], BASS_ATTRIB_VOL,
                                FTargetVolume[slot] * crossFaderFactor(slot) * FChannelVolume[slot]);
}

void TBassAccess::setTrackGain(TDeviceId slot, double gain)
{
    logLine(TLogLevel::DEBUG, format("SetTrackGain to %1.3n", {gain}));
    // Only stores the value; the sound changes at the next ApplyVolume. -70 and 50 themselves are
    // still accepted.
    FTrackGain[slot] = gain > MaxTrackGain || gain < MinTrackGain ? NoTrackGain : gain;
}

double TBassAccess::getAppliedTrackGain(TDeviceId slot) const
{
    return std::pow(10.0, gainRule(slot, FTrackGain[slot]) / 20.0);
}

void TBassAccess::SetmanualGain(TDeviceId slot, float gain)
{
    FManualGain[slot] = gain;
    ApplyVolume(slot, 0);
}

void TBassAccess::Setpanning(TDeviceId slot, float value)
{
    // Stored as well as set, so that ApplyVolume gives the slot's next stream the same panning.
    FPanning[slot] = std::clamp(value, -1.0f, 1.0f);
    BassChannelSetAttribute(FStreams[slot], BASS_ATTRIB_PAN, FPanning[slot]);
}

void TBassAccess::setChannelvolume(TDeviceId slot, float value)
{
    FChannelVolume[slot] = std::clamp(value, 0.0f, 1.0f);
    RefreshVolume(slot);
}

void TBassAccess::setCrossFader(float value)
{
    FCrossFader = std::clamp(value, 0.0f, 1.0f);
    for (int slot = 0; slot < SlotCount; ++slot)
        RefreshVolume(TDeviceId(slot));
}

int TBassAccess::GetMainVolume(TDeviceId slot) const
{
    // The volume belongs to the device, so two slots on one device read the same value; a device
    // whose volume was not set yet counts as 100.
    const auto it = FMasterGain.find(FDeviceIDs[slot]);
    return int(std::lround((it == FMasterGain.end() ? 1.0f : it->second) * 100));
}

void TBassAccess::SetMainVolume(int value, TDeviceId slot)
{
    FMasterGain[FDeviceIDs[slot]] = float(std::clamp(value, 0, 100)) / 100.0f;
    ApplyVolume(slot, 0);
}

void TBassAccess::setApplyReplayGain(bool value)
{
    logLine(TLogLevel::DEBUG, QStringLiteral("Use ReplayGain: %1").arg(flagNumber(value)));
    FapplyReplayGain = value;
    ApplyVolume(idPrimary, 0);
    ApplyVolume(idPrimaryPrelisten, 0);
}

void TBassAccess::setPreAmpReplayGain(float value)
{
    logLine(TLogLevel::DEBUG, format("Set preamp rg to  %1.3n", {value}));
    FpreAmpReplayGain = value;
    ApplyVolume(idPrimary, 0);
    ApplyVolume(idPrimaryPrelisten, 0);
}

void TBassAccess::setPreAmpNonReplayGain(float value)
{
    logLine(TLogLevel::DEBUG, format("Set preamp non-rg to  %1.3n", {value}));
    FpreAmpNonReplayGain = value;
    ApplyVolume(idPrimary, 0);
    ApplyVolume(idPrimaryPrelisten, 0);
}

void TBassAccess::SetAttribute(uint32_t attribute, float value, TDeviceId slot)
{
    if (BassChannelIsActive(FStreams[slot]) != BASS_ACTIVE_STOPPED)
        BassChannelSetAttribute(FStreams[slot], attribute, value);
    FBPM[slot] = value;
    if (OnBPMDetected)
        FBPMdeviceid = slot;
}

// --- playing -----------------------------------------------------------------------------

void TBassAccess::PlayFile(const QString &filename, double trackGain, TDeviceId slot, double startpos)
{
    StartPlayback(slot, filename, trackGain, startpos);
}

// Tries float samples first and the plain format second; attempt only marks the log line. Returns
// 0 when both fail, with the second failure's code left in BASS for the caller.
HSTREAM TBassAccess::createStream(const QString &filename, const char *attempt)
{
    HSTREAM stream = BassStreamCreateFile(filename, PlaybackFlags);
    if (stream == 0) {
        logLine(TLogLevel::DEBUG, QStringLiteral("Error creating stream using BASS_SAMPLE_FLOAT%1: %2")
                                      .arg(QLatin1String(attempt), lastErrorText()));
        stream = BassStreamCreateFile(filename, PlaybackFlags & ~BASS_SAMPLE_FLOAT);
    }
    return stream;
}

// Does not return. FFileNames[slot] must already hold the path for the log, while the user's
// message gets the bare file name. The code is passed in because later BASS calls would replace
// it.
void TBassAccess::failOpen(TDeviceId slot, const QString &filename, const char *attempt, int code)
{
    logLine(TLogLevel::ERROR, QStringLiteral("Channel could not be opened%1: %2, filename: %3")
                                  .arg(QLatin1String(attempt), BassErrorMessage(code), FFileNames[slot]));
    throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_REPLAY_FAILED")),
                              {QFileInfo(filename).fileName(), code}));
}

// A positive startpos is a time in days, a negative one a share of the length: -0.1 on a stream of
// 10,000,000 bytes moves to byte 1,000,000, and 0 moves nothing. The stream has to be in its slot
// already, because the position methods take it from there.
void TBassAccess::applyStartPosition(TDeviceId slot, double startpos, const QString &logPrefix)
{
    if (startpos < 0) {
        const int64_t length = GetSongLen(slot);
        const double skipped = BassChannelBytes2Seconds(FStreams[slot], length) * -startpos;
        logLine(TLogLevel::DEBUG,
                FormatText(logPrefix + QStringLiteral(": Skipping %1.2n%% (%1.0n seconds)"), {-startpos, skipped}));
        SetSongPos(std::llround(double(length) * -startpos), slot);
    } else if (startpos > 0) {
        logLine(TLogLevel::DEBUG, FormatText(logPrefix + QStringLiteral(": Setting startpos to %1.2n seconds"),
                                             {startpos * SecondsPerDay}));
        SetSongPosDT(startpos, slot);
    }
}

// Puts a new stream into the slot and plays it. With fading, the old stream gets its slide and its
// timer first, and the new one slides in over the same time. Without fading, the new stream is
// created first and the old one then fades out quickly. When no stream can be made, failOpen
// raises and the slot holds 0.
void TBassAccess::StartPlayback(TDeviceId slot, const QString &filename, double trackGain, double startpos)
{
    SelectDevice(FDeviceIDs[slot]);
    logLine(TLogLevel::DEBUG,
            format("Flags: Fading: %d, AutoSense: %d, Continuous: %d",
                   {flagNumber(FuseFading), flagNumber(FuseAudoSenseEnd), flagNumber(Fcontinuousplaying)}));
    logLine(TLogLevel::DEBUG,
            format("Options: FadingDuration: %1.2n, CropEnd: %1.2n, AutoSenseLevel: %d, AutoSenseEnd: %1.2n",
                   {FFadingDurationMS / 1000.0, FFadingCropEndMS / 1000.0, FFadingAudoSenseLevel,
                    FFadingAutoSenseEndMS / 1000.0}));
    FLastPosDTBelowLevel = 0;
    FTrackGain[slot] = trackGain;
    const HSTREAM old = FStreams[slot];
    const QString name = AddLongPathPrefix(filename);
    // Linux file names differ by case: only the very same name resumes.
    if (name == FFileNames[slot] && BassChannelIsActive(old) != BASS_ACTIVE_STOPPED) {
        // Playback goes on where it was, so startpos is not used here.
        logLine(TLogLevel::DEBUG, QStringLiteral("(resume)") + filename);
        Play(slot);
        return;
    }
    FFileNames[slot] = name;
    if (FuseFading) {
        // The long cross-fade is for an old stream that is being heard; after a paused, ended or
        // missing one the new file comes in over the short time.
        const int fade = FEngineStates[slot] != ENGINE_STOP && BassChannelIsActive(old) == BASS_ACTIVE_PLAYING
                             ? FFadingDurationMS
                             : FQuickFadingDuration;
        if (old != 0) {
            BassChannelSlideAttribute(old, BASS_ATTRIB_VOL, 0, uint32_t(fade));
            // Has to run while the slot still holds the old stream: after a failed open it holds
            // 0, and ScheduleStop would return without a timer.
            ScheduleStop(old, fade, slot);
        }
        FStreams[slot] = createStream(name, ".2");
        if (FStreams[slot] == 0)
            failOpen(slot, filename, ".1", BassErrorGetCode());
        BassChannelGetInfo(FStreams[slot], FInfo);
        logLine(TLogLevel::DEBUG,
                format("Channelinfo.1: Freq: %1.0n, Chans: %1.0n, Type: %d", {FInfo.freq, FInfo.chans, FInfo.ctype}));
        // Silent before it plays, so that the start of the file is not heard at full level before
        // position and volume are set.
        BassChannelSetAttribute(FStreams[slot], BASS_ATTRIB_VOL, 0);
        BassChannelPlay(FStreams[slot], true);
        // Follows BassChannelPlay, whose restart would put the position back to the beginning.
        applyStartPosition(slot, startpos, QStringLiteral("Truncate beginning"));
        ApplyVolume(slot, fade); // the new stream fades in while the old one fades out
        FEngineStates[slot] = ENGINE_PLAY;
        return;
    }
    const HSTREAM stream = createStream(name, ".4");
    if (stream == 0) {
        // Read before the old stream is stopped and freed, since those calls set the error code
        // anew.
        const int code = BassErrorGetCode();
        // Without a new stream the old one would play on with no handle left to stop it.
        if (old != 0) {
            BassChannelStop(old);
            BassStreamFree(old);
        }
        FStreams[slot] = 0;
        failOpen(slot, filename, ".2", code);
    }
    FStreams[slot] = stream;
    BassChannelGetInfo(stream, FInfo);
    logLine(TLogLevel::DEBUG,
            format("Channelinfo.2: Freq: %1.0n, Chans: %1.0n, Type: %d", {FInfo.freq, FInfo.chans, FInfo.ctype}));
    BassChannelPlay(stream, true);
    applyStartPosition(slot, startpos, QStringLiteral("Truncate beginning2"));
    ApplyVolume(slot, 0);
    FEngineStates[slot] = ENGINE_PLAY;
    if (old != 0) {
        BassChannelSlideAttribute(old, BASS_ATTRIB_VOL, 0, uint32_t(FQuickFadingDuration));
        ScheduleStop(old, FQuickFadingDuration, slot);
    }
}

// Lets a fading stream sound until its slide is over. The timer holds only the stream's handle, so
// the slot may carry another stream by then, and it needs the thread's event loop to fire.
void TBassAccess::ScheduleStop(HSTREAM stream, int delayMs, TDeviceId slot)
{
    if (FStreams[slot] == 0)
        return;
    // The stream was made to free itself once stopped; a stream gone already fails quietly.
    QTimer::singleShot(std::max(delayMs, 0), Qt::PreciseTimer, FTimerContext.get(),
                       [stream] { BassChannelStop(stream); });
}

void TBassAccess::Play(TDeviceId slot)
{
    // Only a stopped slot starts from the beginning; a paused stream goes on from its position.
    const TEngineState state = GetEngineState(slot);
    BassChannelPlay(FStreams[slot], state == ENGINE_STOP);
    FEngineStates[slot] = ENGINE_PLAY;
}

void TBassAccess::Pause(TDeviceId slot)
{
    BassChannelPause(FStreams[slot]);
    FEngineStates[slot] = ENGINE_PAUSE;
}

// With fading on, a playing stream fades out, except in the two secondary slots; the other cases
// end at once. Either way the slot is emptied here and a fading stream lives on only in its timer,
// so ScheduleStop has to be called before FStreams[slot] becomes 0.
void TBassAccess::Stop(TDeviceId slot, bool immediately)
{
    const HSTREAM stream = FStreams[slot];
    if (immediately || !FuseFading || slot == idSecondary || slot == idSecondaryPrelisten) {
        BassChannelStop(stream);
        BassStreamFree(stream);
    } else {
        const int active = BassChannelIsActive(stream);
        if (active == BASS_ACTIVE_PLAYING) {
            BassChannelSlideAttribute(stream, BASS_ATTRIB_VOL, 0, uint32_t(FQuickFadingDuration));
            ScheduleStop(stream, FQuickFadingDuration, slot);
        } else if (active != BASS_ACTIVE_STOPPED) {
            BassChannelStop(stream);
            BassStreamFree(stream);
        }
    }
    FEngineStates[slot] = ENGINE_STOP;
    FStreams[slot] = 0;
    FFileNames[slot].clear();
}

// Plays a file over the slot's own stream at the slot's volume and leaves the slot's stream, name
// and state alone. As no handle is kept, Stop does not reach the injected sound; it plays to its
// end. A file that does not open is logged, not raised.
void TBassAccess::Inject(TDeviceId slot, const QString &filename, double replayGain)
{
    SelectDevice(FDeviceIDs[slot]);
    const HSTREAM stream = BassStreamCreateFile(AddLongPathPrefix(filename), PlaybackFlags);
    if (stream == 0) {
        logLine(TLogLevel::ERROR, QStringLiteral("Could not inject %1: %2").arg(filename, lastErrorText()));
        return;
    }
    BassChannelSetAttribute(stream, BASS_ATTRIB_VOL, 0);
    BassChannelPlay(stream, true);
    // Clamped like every other volume.
    const double vol =
        std::clamp(GetMainVolume(slot) / 100.0 * std::pow(10.0, gainRule(slot, replayGain) / 20.0), 0.0, MaxVolume);
    BassChannelSlideAttribute(stream, BASS_ATTRIB_VOL, float(vol) * crossFaderFactor(slot) * FChannelVolume[slot],
                              InjectSlideMs);
}

// --- state and positions -----------------------------------------------------------------

TEngineState TBassAccess::GetEngineState(TDeviceId slot)
{
    UpdateEngineState(slot);
    return FEngineStates[slot];
}

// The state is polled: only a slot in ENGINE_PLAY is examined, and the other states hold until a
// method changes them. Since Stop sets ENGINE_STOP itself, a playing slot whose stream BASS
// reports as stopped has reached the end of its song.
void TBassAccess::UpdateEngineState(TDeviceId slot)
{
    if (FEngineStates[slot] != ENGINE_PLAY)
        return;
    // A stalled stream counts as playing: the UI thread never waits for the audio thread.
    switch (BassChannelIsActive(FStreams[slot])) {
    case BASS_ACTIVE_STOPPED: FEngineStates[slot] = ENGINE_SONG_END; return;
    case BASS_ACTIVE_PAUSED: FEngineStates[slot] = ENGINE_PAUSE; return;
    case BASS_ACTIVE_PLAYING:
    case BASS_ACTIVE_STALLED:
        FEngineStates[slot] = ENGINE_PLAY;
        if (FuseFading)
            detectSongEnd(slot);
        return;
    default: return;
    }
}

// Ends a song before its stream does, so that the next one can fade in over it. Two rules apply,
// both only with Fcontinuousplaying: a quiet stretch near the end, measured from poll to poll, or
// too little time left for the fade. The caller learns of it through ENGINE_SONG_END; the stream
// itself plays on until StartPlayback or Stop fades it out.
void TBassAccess::detectSongEnd(TDeviceId slot)
{
    const HSTREAM stream = FStreams[slot];
    const int64_t length = BassChannelGetLength(stream);
    const int64_t position = BassChannelGetPosition(stream);
    const double remaining = BassChannelBytes2Seconds(stream, length - position);
    if (FuseAudoSenseEnd && Fcontinuousplaying) {
        if (remaining < FFadingAutoSenseEndMS / 1000.0) {
            const uint32_t levels = BassChannelGetLevel(stream);
            // The peaks of the two channels sit in the low and the high 16 bits; the louder one
            // counts, as a percentage of full scale.
            const double level = std::max(levels & 0xFFFF, levels >> 16) / double(BassLevelFullScale) * 100.0;
            const double positionDT = SongPosToDT(position, slot);
            if (level < FFadingAudoSenseLevel) {
                if (FLastPosDTBelowLevel == 0) {
                    FLastPosDTBelowLevel = positionDT;
                    FLevelSum = level;
                    FLevelCount = 1;
                } else {
                    ++FLevelCount;
                    FLevelSum += level;
                    // More than half a second of quiet is needed, so that a short pause does not
                    // end the song: with quiet first seen at 200.0 seconds, the earliest end is a
                    // poll after 200.5.
                    if (positionDT - FLastPosDTBelowLevel > HalfSecondDT) {
                        const double average = FLevelSum / FLevelCount;
                        if (FFadingAudoSenseLevel >= average) {
                            logLine(TLogLevel::DEBUG,
                                    format("End of song detected (1) at %1.2n", {positionDT * SecondsPerDay}));
                            FEngineStates[slot] = ENGINE_SONG_END;
                        } else {
                            FLastPosDTBelowLevel = positionDT;
                            FLevelSum = average;
                            FLevelCount = 1;
                        }
                    }
                }
            } else {
                FLastPosDTBelowLevel = 0;
            }
        } else {
            FLastPosDTBelowLevel = 0;
        }
    }
    // With a fade of 5000 ms and a crop of 1000 ms the song is over once less than 6 seconds
    // remain, which leaves enough sound for the fade.
    if (Fcontinuousplaying && remaining < (FFadingDurationMS + FFadingCropEndMS) / 1000.0) {
        logLine(TLogLevel::DEBUG, format("End of song detected (2) at remainig %1.2n, SongLen=%1.2n",
                                         {remaining, BassChannelBytes2Seconds(stream, length)}));
        FEngineStates[slot] = ENGINE_SONG_END;
    }
}

bool TBassAccess::GetIsChannelStopped(TDeviceId slot) const
{
    return BassChannelIsActive(FStreams[slot]) == BASS_ACTIVE_STOPPED;
}

int64_t TBassAccess::GetSongLen(TDeviceId slot) const
{
    return BassChannelGetLength(FStreams[slot]);
}

int64_t TBassAccess::GetSongPos(TDeviceId slot) const
{
    return BassChannelGetPosition(FStreams[slot]);
}

void TBassAccess::SetSongPos(int64_t bytes, TDeviceId slot)
{
    BassChannelSetPosition(FStreams[slot], bytes);
}

double TBassAccess::SongPosToDT(int64_t bytes, TDeviceId slot) const
{
    const double seconds = BassChannelBytes2Seconds(FStreams[slot], bytes);
    // BASS reports a failed conversion as a negative number; it becomes 0, so callers do not see a
    // negative time.
    return seconds < 0 ? 0 : seconds / SecondsPerDay;
}

double TBassAccess::GetSongLenDT(TDeviceId slot) const
{
    return SongPosToDT(GetSongLen(slot), slot);
}

double TBassAccess::GetSongPosDT(TDeviceId slot) const
{
    return SongPosToDT(GetSongPos(slot), slot);
}

int64_t TBassAccess::DTToSongPos(double days, TDeviceId slot) const
{
    const int64_t bytes = BassChannelSeconds2Bytes(FStreams[slot], days * SecondsPerDay);
    return bytes < 0 ? 0 : bytes;
}

void TBassAccess::SetSongPosDT(double days, TDeviceId slot)
{
    const HSTREAM stream = FStreams[slot];
    double seconds = 0;
    int64_t bytes;
    if (days <= 0) {
        bytes = std::max<int64_t>(BassChannelSeconds2Bytes(stream, 0), 0);
    } else {
        seconds = days * SecondsPerDay;
        bytes = BassChannelSeconds2Bytes(stream, seconds);
        if (bytes < 0)
            bytes = std::numeric_limits<int32_t>::max();
    }
    const double length = BassChannelBytes2Seconds(stream, BassChannelGetLength(stream));
    // Keeps the jump at least one second away from the end: on a track of 180 seconds a request
    // for 200 goes to 179, so the song does not end at once.
    if (seconds > length - 1)
        bytes = BassChannelSeconds2Bytes(stream, length - 1);
    BassChannelSetPosition(stream, bytes);
}

uint32_t TBassAccess::GetLevel(TDeviceId slot) const
{
    // Both channels come in one number, packed the way detectSongEnd takes them apart.
    return BassChannelGetLevel(FStreams[slot]);
}
