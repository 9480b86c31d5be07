#pragma once
// The memory of a load's records: the records built for a chunk of rows are made, with the texts
// each holds alone, in one block mapped from the system for them, which goes back to the system
// whole (unmapped) once the last of its records is gone. Freeing a loaded index then takes no lock
// of the allocator that another thread could wait on, and leaves no freed heap behind to trim; the
// records cost no allocation header or reference count each.
//
// A record of a block is an IMusicFileInfo like any other and keeps its block, so it stays valid
// however long it is held. Its own texts are Qt strings whose characters lie in the block, one
// piece behind one header for a record's texts together, of which the block holds a reference
// for itself, so that Qt never frees them: a copy taken out of a record
// shares them, and a block whose records are gone while such a copy is still held stays mapped
// (its texts alone) until a later release finds none of its texts held any more.

#include "core/uFileInfo.h"

#include <cstddef>
#include <memory>

class TRecordBlock;

// Builds records straight in a block of their own, with the texts each holds alone (made through
// this as their TTextMemory), sized for a number of records and their texts' bytes.
class TRecordBlockBuilder final : public TTextMemory {
public:
    // textBytes: the sum of RecordBlockTextBytes over the records' texts to come; texts that
    // find no room left are made on the heap.
    TRecordBlockBuilder(std::size_t records, std::size_t textBytes);
    ~TRecordBlockBuilder();
    TRecordBlockBuilder(const TRecordBlockBuilder &) = delete;
    TRecordBlockBuilder &operator=(const TRecordBlockBuilder &) = delete;

    // A new record (as default-constructed) in the block, which it holds; at most records of them.
    IMusicFileInfo add();

protected:
    char16_t *reserve(qsizetype length) override;
    void commit(char16_t *characters, std::span<const qsizetype> lengths, std::span<QString> texts) override;

private:
    std::shared_ptr<TRecordBlock> block_;
};

// The bytes that texts of these lengths, made together, take in a block.
std::size_t RecordBlockTextBytes(std::span<const qsizetype> lengths);

// The bytes mapped for blocks now, lingering ones included: for tests and benchmarks.
std::size_t RecordBlockBytes();

// The blocks whose records are gone and whose texts are still held outside them, after looking
// again: for tests.
std::size_t LingeringRecordBlocks();
