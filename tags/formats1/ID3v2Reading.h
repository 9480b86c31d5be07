#pragma once
// Loading of ID3v2 tags (2.2 to 2.4): the TID3v2Tag and TID3v2Frames reading methods are
// declared in ID3v2Library.h and implemented in ID3v2Reading.cpp, with this helper.

#include "tags/formats1/ID3v2Helpers.h"

// The version 2.3 identifier that replaces a version 2.2 one; false when there is none.
bool ID3v2FrameID22To23(const TFrameID &id22, TFrameID &id23);
