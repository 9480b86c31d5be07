#pragma once
// Saving of ID3v2 tags (2.3 and 2.4): the TID3v2Tag and TID3v2Frames writing methods are
// declared in ID3v2Library.h and implemented in ID3v2Writing.cpp, with this helper.

#include <QByteArray>
#include <cstdint>

// The standard CRC-32 (reflected polynomial 0xEDB88320) that an extended header carries.
uint32_t ID3v2CRC32(const QByteArray &bytes);
