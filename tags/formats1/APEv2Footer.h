#pragma once
// The footer (and header) of an APEv2 tag: its size and the identifier it begins with. Apart
// from the APEv2 unit, so that the readers of what ends a file (ID3v1, MPEG) can tell the tag.

#include <QByteArrayView>

constexpr QByteArrayView kAPEv2Magic("APETAGEX");
constexpr int kAPEv2FooterSize = 32;
