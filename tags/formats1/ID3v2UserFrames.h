#pragma once
// User-defined text, popularimeter, unique file identifier and involvement-list accessors of
// the ID3v2 frame list: TID3v2Frames methods declared in ID3v2Library.h, implemented in
// ID3v2UserFrames.cpp.

#include <QStringList>

// Splits name=value lines into the alternating names and values a list frame stores.
QStringList ListLinesToPairs(const QStringList &lines);
