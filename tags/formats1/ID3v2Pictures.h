#pragma once
// Picture, object, ownership, encryption and private-frame accessors of the ID3v2 frame list:
// TID3v2Frames methods declared in ID3v2Library.h, implemented in ID3v2Pictures.cpp.

#include <QString>

// ID3v2.2 picture formats ("JPG", "PNG", "GIF", "BMP", any case) as MIME types; any other
// format text is kept as it stands.
QString PictureFormatToMIMEType(const QString &format);
