#pragma once
// The memory of a load's records: the records built for a chunk of rows are moved, with the texts
// each holds alone, into one block mapped from the system for them, which goes back to the system
// whole (unmapped) once the last of its records is gone. Freeing a loaded index then takes no lock
// of the allocator that another thread could wait on, and leaves no freed heap behind to trim; the
// records cost no allocation header or reference count each.
//
// A record of a block is an IMusicFileInfo like any other and keeps its block, so it stays valid
// however long it is held. Its own texts are Qt strings whose characters lie in the block, which
// holds a reference to each for itself, so that Qt never frees them: a copy taken out of a record
// shares them, and a block whose records are gone while such a copy is still held stays mapped
// (its texts alone) until a later release finds none of its texts held any more.

#include "core/uFileInfo.h"

#include <cstddef>

// Moves the records into a block of their own, in order, and returns them. A record must be held
// by the list alone (as a loader's fresh records are); one held elsewhere stays as it is.
TMusicFileList MoveIntoRecordBlock(TMusicFileList records);

// The bytes mapped for blocks now, lingering ones included: for tests and benchmarks.
std::size_t RecordBlockBytes();

// The blocks whose records are gone and whose texts are still held outside them, after looking
// again: for tests.
std::size_t LingeringRecordBlocks();
