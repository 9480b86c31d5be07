#pragma once
// The tag add-on of the audio layer: the common text fields of an open stream by the add-on's
// format codes, read from FFmpeg's metadata of the file.

#include "platform/bass/BassStream.h"

#include <QByteArray>

namespace qvbass {

// "%ARTI", "%ALBM", "%TITL", "%TRCK", "%YEAR", "%COMP", "%AART", "%CMNT" or "%GNRE": the field's
// text as UTF-8; empty when the file has none or the code is none of these.
QByteArray TAGS_Read(const BassStream &stream, const char *format);

} // namespace qvbass
