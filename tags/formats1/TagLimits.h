#pragma once
// Caps on how many parts one tag or container may have. A crafted tag of millions of tiny parts
// would otherwise cost many times its own size in memory (each part is an object); real tags
// stay far below these. A reader that reaches a cap stops there, as it does at damaged data.

#include <cstdint>

// ID3v2 frames of one tag.
constexpr int kMaxTagFrames = 50000;
// Items of an APEv2 tag or of an MP4 item list.
constexpr int kMaxTagItems = 50000;
// Atoms of one MP4 file, and how deep they may nest.
constexpr int kMaxAtoms = 50000;
constexpr int kMaxAtomDepth = 64;
// Fields of a Vorbis comment, attributes of an ASF header.
constexpr int kMaxTagFields = 50000;
// Metadata blocks of a FLAC file, chunks of a RIFF, AIFF or DSDIFF file.
constexpr int kMaxBlocks = 50000;
// Ogg pages read for the header packets of one stream.
constexpr int kMaxPages = 50000;
