#pragma once
// What kind of audio file a file or stream holds, judged from its content alone, and which
// tag formats belong to a file name's extension.

#include "platform/files/Stream.h"
#include "tags/formats2/TagTypes.h"

#include <QString>

class TOpusTag;

// Detection codes; no other value is ever returned.
namespace AudioFileType {
constexpr int Unknown = 0;
constexpr int MonkeysAudio = 1;
constexpr int Flac = 2;
constexpr int OggFlac = 3;
constexpr int MPEG = 4;
constexpr int MP4 = 5;
constexpr int OggOpus = 6;
constexpr int OggVorbis = 7;
constexpr int OggTheora = 8;
constexpr int RIFFWave = 9;
constexpr int RF64 = 10;
constexpr int AIFF = 11;
constexpr int AIFC = 12;
constexpr int DSDIFF = 13;
constexpr int DSF = 14;
constexpr int OptimFROG = 15;
constexpr int Musepack = 16;
constexpr int WavPack = 17;
constexpr int OggSpeex = 18;
} // namespace AudioFileType

// Bytes the MPEG frame-sync search examines behind a leading ID3v2 tag, as steps of one byte
// (two when the first is 0xFF).
constexpr int kMPEGSyncSearchSteps = 1025;

// Opens the file for reading; a file that cannot be opened gives 0. Never raises.
int DetectAudioFileType(const QString &fileName);
// Reads from the stream's start whatever its position; after code 4 the stream stands on the
// frame sync, otherwise where the last read left it. Never raises: a failure gives 0.
int DetectAudioFileTypeFromStream(TStream &stream);
// The same for a stream that the Ogg reader has loaded from its start already: the format it
// found stands for reading the Ogg headers once more.
int DetectAudioFileTypeFromStream(TStream &stream, const TOpusTag &oggReader);
// The extension from the last "." after the last "/", dot included, ASCII letters upper-cased;
// empty when there is none.
QString UpperCaseExtension(const QString &fileName);
// By the upper-cased extension; the file need not exist.
TTagTypes TagTypesByExtension(const QString &fileName);
// The same, but an extension the table does not know gives no type at all.
TTagTypes TagTypesOfKnownExtension(const QString &fileName);
// Whether the extension names a RIFF WAVE, RF64, AIFF, DSF or DSDIFF file, whose ID3v2 tag goes
// into the container rather than in front of the file.
bool ExtensionNamesChunkContainer(const QString &fileName);
