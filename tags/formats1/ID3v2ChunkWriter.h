#pragma once
// Puts a new ID3v2 tag into a chunked audio file, or takes it out: the "id3 "/"ID32" chunk of
// RIFF WAVE and RF64, the "ID3 " chunk of AIFF/AIFC and DSDIFF, and the tag at DSF's metadata
// pointer.
// A tag that fits its old place within the allowed padding is written there in place;
// otherwise the complete new file is written (every size field patched, the audio streamed
// through) and replaces the old one in one step, so a failure leaves the file as it was.
// Everything is validated before the first byte is written.
//
// Result codes: 0 success; 5 any other error (nothing changed); 6 the new file cannot be
// created; 7 damaged container, or a DSF metadata pointer inside the audio or past the end;
// 9 RF64 without "WAVE"; 10 the new RIFF or FORM size needs more than 32 bits; 11 not a
// container these writers handle; 15 a second tag chunk behind the first (players read that
// one: a save into the first, or its removal, would not be seen).

#include "platform/files/Stream.h"

#include <QString>
#include <cstdint>
#include <functional>

constexpr int kID3ChunkResultOK = 0;
constexpr int kID3ChunkResultError = 5;
constexpr int kID3ChunkResultCannotCreate = 6;
constexpr int kID3ChunkResultBadStructure = 7;
constexpr int kID3ChunkResultNotWave = 9;
constexpr int kID3ChunkResultTooLarge = 10;
constexpr int kID3ChunkResultNotAContainer = 11;
// The container holds a second tag behind the first, which other players read in its place.
constexpr int kID3ChunkResultTwoTags = 15;

// The tag rendered with the given number of padding bytes (counted in its header's size).
using TID3v2Renderer = std::function<QByteArray(uint32_t padding)>;

struct TID3v2ChunkSave {
    uint32_t newSize = 0;        // the tag's size without padding
    uint32_t paddingToWrite = 0; // padding for a new or resized chunk (not used by DSF/DSDIFF)
    bool preserveFileDateTime = false;
    TID3v2Renderer render;
};

// True when the file starts as one of the containers above (after no ID3v2 tag).
bool IsID3v2ChunkContainer(const QString &fileName);
bool IsID3v2ChunkContainer(TStream &stream);

// Whether the container at the stream's start holds an ID3v2 tag of its own (in its tag chunk,
// or at DSF's pointer); a container too damaged to tell counts as holding one. Position at 0.
bool ContainerHoldsID3v2(TStream &stream);

int WriteID3v2IntoContainer(const QString &fileName, const TID3v2ChunkSave &save);
// The same on a caller's stream: in place, or the new content built in memory first and then
// put over the stream's old content.
int WriteID3v2IntoContainer(TStream &stream, const TID3v2ChunkSave &save);

// Takes the tag out: its chunk goes whole (or DSF's tag, the pointer then 0), every size field
// patched, the rest byte for byte, through a new file that replaces the old one. A chunk whose
// data is no tag stays. A file without a tag is not written; that too is success.
int RemoveID3v2FromContainer(const QString &fileName, bool preserveFileDateTime);
int RemoveID3v2FromContainer(TStream &stream);
