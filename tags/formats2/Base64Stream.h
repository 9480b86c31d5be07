#pragma once
// The Base64 coder (RFC 4648, standard alphabet, "=" padding) of picture and binary comments
// in Ogg streams, also used by the tag front for METADATA_BLOCK_PICTURE values.

#include "platform/files/Stream.h"

// Standard Base64 of the source from its position, appended without line breaks.
void EncodeBase64Stream(TStream &source, TStream &destination);
// Decodes Base64 text, ignoring every character outside the alphabet and "=". exact, when
// given, tells whether the text is just what encoding the result gives back: not when it held
// line breaks or other ignored characters, padding in the wrong place or stray bits in its last
// group.
QByteArray DecodeBase64(const QByteArray &text, bool *exact = nullptr);
// The same from the source's position to its end, appended to the destination.
void DecodeBase64Stream(TStream &source, TStream &destination);
