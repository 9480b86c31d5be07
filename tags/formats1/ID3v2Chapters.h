#pragma once
// Chapter (CHAP) and table-of-contents (CTOC) frames: the payload parsers and builders of the
// classes declared in ID3v2Library.h, implemented in ID3v2Chapters.cpp.

// A CTOC frame stores its entry count in one byte.
constexpr int kMaxCTOCEntries = 255;
