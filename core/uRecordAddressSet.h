#pragma once
// Records by address, for asking "is this one of them?" of every row of a large list: one
// open-addressed table, a single allocation however many records it holds, where a node-based
// hash set would allocate (and later free) a node per record on the UI thread. A look-up reads a
// slot or two, where a binary search over a hundred thousand records reads seventeen.

#include "core/uFileInfo.h"

#include <vector>

class TRecordAddressSet {
public:
    TRecordAddressSet() = default;
    // Implicit: a list of records is the usual way to name them.
    TRecordAddressSet(const TMusicFileList &records);

    bool contains(const TMusicFileInfo *record) const;
    std::size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }

private:
    // The slot that holds the record, or the empty one where it would go.
    std::size_t slotOf(const TMusicFileInfo *record) const;

    std::vector<const TMusicFileInfo *> FSlots; // a power of two of them, at most half used
    std::size_t FCount = 0;
};
