#pragma once
// Common tags to format fields: the TTags preparation methods are declared in TagsLibrary.h and
// implemented in TagsPrepare.cpp. Each fills one format object from the common tags and
// pictures before its writer runs; fields the common list does not name stay as loaded, and
// the pictures are replaced as a whole.

#include "tags/formats2/TagsLibrary.h"
