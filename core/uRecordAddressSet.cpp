/*
 * Fills a linearly probed table once from a list; look-ups follow the same probe, so they end
 * where the insertion did.
 */
#include "core/uRecordAddressSet.h"

#include <bit>
#include <cstdint>

TRecordAddressSet::TRecordAddressSet(const TMusicFileList &records)
{
    if (records.empty())
        return;
    // Three records give 6, rounded up to 8 slots: the spare ones guarantee that a probe meets an
    // empty slot and stops.
    FSlots.assign(std::bit_ceil(2 * records.size()), nullptr);
    for (const IMusicFileInfo &record : records) {
        if (!record)
            continue;
        const TMusicFileInfo *&slot = FSlots[slotOf(record.get())];
        // A repeated record finds its own slot and is not counted again.
        if (!slot) {
            slot = record.get();
            ++FCount;
        }
    }
}

std::size_t TRecordAddressSet::slotOf(const TMusicFileInfo *record) const
{
    // Records lie at least 16 bytes apart: the low bits say nothing, a multiplication mixes the rest.
    const std::uint64_t mixed = (std::uint64_t(reinterpret_cast<std::uintptr_t>(record)) >> 4) * 0x9E3779B97F4A7C15ull;
    const std::size_t mask = FSlots.size() - 1;
    std::size_t slot = std::size_t(mixed >> 32) & mask;
    while (FSlots[slot] && FSlots[slot] != record)
        slot = (slot + 1) & mask;
    return slot;
}

bool TRecordAddressSet::contains(const TMusicFileInfo *record) const
{
    // With no slots, slotOf's mask would wrap and index outside the table.
    return record && !FSlots.empty() && FSlots[slotOf(record)] == record;
}
