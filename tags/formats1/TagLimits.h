#pragma once
// Caps on how many parts one tag or container may have. A crafted tag of millions of tiny parts
// would otherwise cost many times its own size in memory (each part is an object); real tags
// stay far below these. A reader that reaches a cap stops there, as it does at damaged data.

#include <cstdint>

// ID3v2 frames of one tag.
constexpr int kMaxTagFrames = 50000;
// Items of an APEv2 tag or of an MP4 item list.
constexpr int kMaxTagItems = 50000;
// Atoms of the MP4 tree a save takes apart.
constexpr int kMaxAtoms = 50000;
// Fields of a Vorbis comment, values of one MP4 item.
constexpr int kMaxTagFields = 50000;
