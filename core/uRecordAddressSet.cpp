#include "core/uRecordAddressSet.h"

#include <algorithm>

TRecordAddressSet::TRecordAddressSet(const TMusicFileList &records)
{
    FAddresses.reserve(records.size());
    for (const IMusicFileInfo &record : records)
        FAddresses.push_back(record.get());
    std::sort(FAddresses.begin(), FAddresses.end());
    FAddresses.erase(std::unique(FAddresses.begin(), FAddresses.end()), FAddresses.end());
}

bool TRecordAddressSet::contains(const TMusicFileInfo *record) const
{
    return std::binary_search(FAddresses.begin(), FAddresses.end(), record);
}
