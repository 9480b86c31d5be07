#pragma once
// Loading of the tag front: the TTags load methods are declared in TagsLibrary.h and
// implemented in TagsLoading.cpp, which runs every format reader in a guard of its own and
// then merges the found formats by priority.

#include "tags/formats2/TagsLibrary.h"
