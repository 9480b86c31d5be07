#pragma once
// Play counter, length, colour pair and the custom SEBR/SEFC/SESC accessors of the ID3v2 frame
// list: TID3v2Frames methods declared in ID3v2Library.h, implemented in ID3v2Numeric.cpp.

#include <QByteArray>

using TID3v2SampleCache = QByteArray;

// Marker that opens a sample-cache payload.
constexpr quint32 kSampleCacheMarker = 0x55555555;
