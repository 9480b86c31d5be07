#pragma once
// Taking the ID3v2 tag out of a file or stream, for a tag that has nothing left to write: the
// user removed its last frame and wants a file without it. An MPEG file is rewritten without
// its leading tag; everything behind the tag (audio, ID3v1, APEv2, Lyrics3) stays byte for
// byte. A WAVE, RF64, AIFF, DSF or DSDIFF file loses the chunk that holds the tag
// (ID3v2ChunkWriter.h). A file without a tag is left alone.
//
// Result codes are those of the tag writer (ID3v2Result): 0 when the tag was removed or there
// was none; 4 when the file cannot be opened for writing; 6 when the new file cannot be made
// or put in place; the container codes 5, 7, 9 and 10; 0xFFFF for a tag whose size runs past
// the end of the file. On any failure the file is left as it was.

#include "platform/files/Stream.h"

#include <QString>

int RemoveID3v2TagFromFile(const QString &fileName, bool preserveFileDateTime);
int RemoveID3v2TagFromStream(TStream &stream);
