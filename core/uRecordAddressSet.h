#pragma once
// Records by address, for asking "is this one of them?" of every row of a large list: a sorted
// array, one allocation however many records it holds, where a hash set would allocate (and
// later free) a node per record on the UI thread.

#include "core/uFileInfo.h"

#include <vector>

class TRecordAddressSet {
public:
    TRecordAddressSet() = default;
    // Implicit: a list of records is the usual way to name them.
    TRecordAddressSet(const TMusicFileList &records);

    bool contains(const TMusicFileInfo *record) const;
    std::size_t size() const { return FAddresses.size(); }
    bool empty() const { return FAddresses.empty(); }

private:
    std::vector<const TMusicFileInfo *> FAddresses; // sorted, without repeats
};
