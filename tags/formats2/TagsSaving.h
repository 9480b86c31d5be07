#pragma once
// Saving of the tag front: the TTags save methods are declared in TagsLibrary.h and
// implemented in TagsSaving.cpp. A save decides which formats a file gets, prepares each format
// object from the common lists (TagsPrepare.cpp), runs its native writer and turns the writer's
// code into the common codes of SaveResultCodes.h. The result is an error whenever any writer
// that ran failed, so that a lost edit is never reported as saved; the automatic stages after
// the first writer never retry a failed one, and a stage refuses a format it could not read
// before writing any and stops at its first failing writer, so that a refusal leaves the file
// as it was. A caller that meets an error loads the file again to learn what it holds.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
