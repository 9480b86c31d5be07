#pragma once
// Format fields to common tags: the TTags merge steps and picture readers are declared in
// TagsLibrary.h and implemented in TagsMerge.cpp. Each step removes the common tags its
// format supplies, resets the pictures when its format holds any, then appends its own.

#include "tags/formats2/TagsLibrary.h"
