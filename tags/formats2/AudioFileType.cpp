/*
 * Recognises audio files by signatures behind a leading ID3v2 tag and, separately, maps file name
 * extensions to tag types. The detection entry points end in detect, which tries fixed signatures
 * first, then Ogg, FORM, MP4 and ASF, then the WavPack and Musepack readers, and last a search for
 * an MPEG frame sync. The order matters, because a sync is only two bytes and can turn up by
 * chance in other formats. The extension functions work on the name alone and compare upper-cased
 * extensions with the dot included.
 */
#include "tags/formats2/AudioFileType.h"

#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/WMATagLibrary.h"
#include "tags/formats2/Musepack.h"
#include "tags/formats2/OggVorbisAndOpusTagLibrary.h"
#include "tags/formats2/TagNameTables.h"
#include "tags/formats2/WAVPackFile.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace {

// Moves the stream's position. Near the end fewer bytes may come back, and a signature comparison
// then simply fails.
QByteArray readAt(TStream &stream, int64_t position, int count)
{
    stream.SetPosition(position);
    return stream.ReadBytes(count);
}

int oggCode(TStream &stream, const TOpusTag *loaded)
{
    TOpusTag reader;
    // Without a loaded reader, a local one parses the stream from its start and takes its place
    // for the switch.
    if (!loaded) {
        stream.SetPosition(0);
        reader.LoadFromStream(stream);
        loaded = &reader;
    }
    switch (loaded->Format) {
    case TOggFormat::ofVorbis: return AudioFileType::OggVorbis;
    case TOggFormat::ofOpus: return AudioFileType::OggOpus;
    case TOggFormat::ofTheora: return AudioFileType::OggTheora;
    case TOggFormat::ofSpeex: return AudioFileType::OggSpeex;
    default: return AudioFileType::Unknown;
    }
}

// A closed list rather than a test of the sync bits, so a run of 0xFF bytes is not taken for a
// frame.
bool isSyncSecondByte(uint8_t b)
{
    switch (b) {
    case 0xF2:
    case 0xF3:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xE3: return true;
    default: return false;
    }
}

// Steps of one byte, or two when the first is 0xFF; a step past the end still counts.
int searchFrameSync(TStream &stream, int64_t start)
{
    // A step takes at most two bytes, so twice the step count covers the longest possible walk.
    const QByteArray bytes = readAt(stream, start, 2 * kMPEGSyncSearchSteps);
    qsizetype at = 0;
    for (int step = 0; step < kMPEGSyncSearchSteps; ++step) {
        if (at >= bytes.size()) {
            ++at;
            continue;
        }
        const bool ff = uint8_t(bytes[at]) == 0xFF;
        ++at;
        if (!ff)
            continue;
        if (at < bytes.size() && isSyncSecondByte(uint8_t(bytes[at]))) {
            // By now at points to the second byte, so 1 is taken off to leave the stream on the
            // 0xFF.
            stream.SetPosition(start + at - 1);
            return AudioFileType::MPEG;
        }
        ++at;
    }
    return AudioFileType::Unknown;
}

int detect(TStream &stream, const TOpusTag *oggReader)
{
    stream.SetPosition(0);
    // The size of the leading tag is the offset for the signatures below, so a tagged file is
    // judged by what follows its tag.
    const int64_t s = ReadID3v2TagSize(stream);
    const QByteArray head = readAt(stream, s, 4);
    const QByteArray three = head.left(3);
    if (head == "RIFF")
        return AudioFileType::RIFFWave;
    if (head == "RF64")
        return AudioFileType::RF64;
    if (three == "MAC")
        return AudioFileType::MonkeysAudio;
    if (head == "OFR ")
        return AudioFileType::OptimFROG;
    if (three == "MP+" || three == "MPC")
        return AudioFileType::Musepack;
    if (head == "fLaC")
        return AudioFileType::Flac;
    if (head == "DSD ")
        return AudioFileType::DSF;
    // FRM8 is followed by an 8-byte size, which puts its form type at 4 + 8 = 12; FORM below has a
    // 4-byte size, hence offset 8.
    if (head == "FRM8" && readAt(stream, s + 12, 4) == "DSD ")
        return AudioFileType::DSDIFF;

    if (readAt(stream, s, 4) == "OggS") {
        // An Ogg page header has 27 bytes; a one-entry segment table and the packet's leading 0x7F
        // byte follow, so the mark stands at 27 + 1 + 1 = 29.
        if (readAt(stream, s + 29, 4) == "FLAC")
            return AudioFileType::OggFlac;
        // Unknown is 0 and counts as false, so an Ogg stream of a format without a code goes on to
        // the tests below.
        if (const int code = oggCode(stream, oggReader))
            return code;
    }
    if (readAt(stream, s, 4) == "FORM") {
        const QByteArray form = readAt(stream, s + 8, 4);
        if (form == "AIFF")
            return AudioFileType::AIFF;
        if (form == "AIFC")
            return AudioFileType::AIFC;
    }
    if (readAt(stream, s + 4, 4) == "ftyp")
        return AudioFileType::MP4;
    // No code of its own: the WMA reader takes what is unknown here.
    if (IsASFHeader(stream))
        return AudioFileType::Unknown;
    {
        TWAVPackfile wavPack;
        stream.SetPosition(0);
        if (wavPack.LoadFromStream(stream, 0) && wavPack.Valid)
            return AudioFileType::WavPack;
    }
    {
        TMPEGplus musepack;
        stream.SetPosition(0);
        // Streams with MP+ or MPC at s have returned already, so this reader is asked only about
        // those without either mark.
        if (musepack.LoadFromStream(stream, int32_t(s), 0) && musepack.Valid)
            return AudioFileType::Musepack;
    }
    return searchFrameSync(stream, s);
}

// Extensions are upper case, with their dot, separated by single spaces: the lookup splits on the
// space and compares whole entries, so .MP does not match .MP3.
struct TExtensionRow {
    const char *extensions;
    TTagTypes types;
};

// The files whose ID3v2 tag is a chunk of their container (or, in DSF, lies at its pointer).
constexpr char kChunkContainerExtensions[] = ".WAV .WAVE .RF64 .BWF .AIFF .AIF .AIFC .AFC .DSF .DFF";

// The first matching row wins. An extension whose ID3v2 tag lies inside the container must also
// stand in kChunkContainerExtensions, which is a separate list.
const TExtensionRow kExtensionTable[] = {
    {".WAV .WAVE .RF64 .BWF", TTagTypes(TagTypeBit(TTagType::ttID3v2) | TagTypeBit(TTagType::ttWAV))},
    {".APE .MPC .WV .OFR", TagTypeBit(TTagType::ttAPEv2)},
    {".MP4 .M4A .M4B .ALAC", TagTypeBit(TTagType::ttMP4)},
    {".WMA .WMV .ASF", TagTypeBit(TTagType::ttWMA)},
    {".FLAC .FLA .FLC .OGA", TagTypeBit(TTagType::ttFlac)},
    {".OGG .OPUS .OGV", TagTypeBit(TTagType::ttOpusVorbis)},
    {".MPG .MP1 .MP2 .MP3 .MPA .AIFF .AIF .AIFC .AFC .DSF .DFF", TagTypeBit(TTagType::ttID3v2)},
};

} // namespace

int DetectAudioFileTypeFromStream(TStream &stream)
{
    try {
        return detect(stream, nullptr);
    } catch (const std::exception &) {
        return AudioFileType::Unknown;
    }
}

int DetectAudioFileTypeFromStream(TStream &stream, const TOpusTag &oggReader)
{
    try {
        return detect(stream, &oggReader);
    } catch (const std::exception &) {
        return AudioFileType::Unknown;
    }
}

int DetectAudioFileType(const QString &fileName)
{
    // The optional lets the file be opened inside the try and still be there for the detection
    // after it.
    std::optional<TFileStream> file;
    try {
        file.emplace(fileName, TFileMode::fmOpenRead);
    } catch (const std::exception &) {
        return AudioFileType::Unknown;
    }
    return DetectAudioFileTypeFromStream(*file);
}

QString UpperCaseExtension(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A missing dot or slash counts as -1. In "a.b/song" the dot at 1 lies before the slash at 3,
    // so the result is empty; "song.mp3" gives ".MP3".
    return dot > slash ? AsciiUpperCase(fileName.mid(dot)) : QString();
}

TTagTypes TagTypesOfKnownExtension(const QString &fileName)
{
    const QString extension = UpperCaseExtension(fileName);
    for (const TExtensionRow &row : kExtensionTable)
        if (!extension.isEmpty() && QString::fromLatin1(row.extensions).split(u' ').contains(extension))
            return row.types;
    return 0;
}

bool ExtensionNamesChunkContainer(const QString &fileName)
{
    static const QStringList kContainers = QString::fromLatin1(kChunkContainerExtensions).split(u' ');
    return kContainers.contains(UpperCaseExtension(fileName));
}

TTagTypes TagTypesByExtension(const QString &fileName)
{
    const TTagTypes types = TagTypesOfKnownExtension(fileName);
    // Here 0 means an extension missing from the table, and APEv2 stands in for it: "song.xyz"
    // gives ttAPEv2 here but 0 from TagTypesOfKnownExtension.
    return types != 0 ? types : TagTypeBit(TTagType::ttAPEv2);
}
