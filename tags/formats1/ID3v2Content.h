#pragma once
// Comment, lyrics, URL and terms-of-use accessors of the ID3v2 frame list: TID3v2Frames
// methods declared in ID3v2Library.h, implemented in ID3v2Content.cpp.
