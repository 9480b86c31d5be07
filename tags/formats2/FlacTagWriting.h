#pragma once
// Saving of FLAC metadata, native and Ogg FLAC: the TFlacTag saving methods are declared in
// FlacTagLibrary.h and implemented in FlacTagWriting.cpp, with this helper.
//
// A save is planned completely in memory before the file is touched. In place, the new
// metadata fills exactly the bytes of the old and goes out in one positioned write; otherwise
// the whole file is written anew beside the old one and put in its place in one step
// (platform/files/FileReplace), so a failure at any point leaves the user's file as it was.

#include <QByteArray>
#include <cstdint>

// A metadata block: type with the last-block bit when asked, the body's 24-bit length, the body.
// The body must fit the 24-bit length.
QByteArray EncodeFlacBlock(uint8_t type, const QByteArray &body, bool last);
