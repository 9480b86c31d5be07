/*
 * Maps full paths to record positions by linear probing: a path's hash gives its home slot, and a
 * search walks on from there, wrapping at the end, until it meets the path or an empty slot. Slots
 * hold just a position and a hash, while the paths lie in names_ under their positions, so a
 * change to one must be matched in the other. insert grows the table early enough that empty slots
 * remain, and these end the searches. find and remove test for a table without slots first,
 * because slotOf needs at least one.
 */
#include "core/uFileNameIndex.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

namespace {

// A power of two, as slot counts must be: homeOf and the probes mask with the count minus one.
constexpr std::size_t kMinimumSlots = 16;

} // namespace

std::uint32_t TFileNameIndex::hashOf(TFilePathView path)
{
    return std::uint32_t(path.hash(QHashSeed::globalSeed()));
}

void TFileNameIndex::clear()
{
    slots_ = {};
    names_ = {};
    count_ = 0;
}

void TFileNameIndex::reserve(std::size_t count)
{
    names_.reserve(count);
    // Room for count entries without a rehash in insert: 100 gives 200, rounded up to 256 slots; 3
    // gives the minimum of 16.
    const std::size_t wanted = std::bit_ceil(std::max(count * 2, kMinimumSlots));
    if (wanted > slots_.size())
        rehash(wanted);
}

void TFileNameIndex::rehash(std::size_t slotCount)
{
    const std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(slotCount));
    const std::size_t mask = slots_.size() - 1;
    for (const TSlot &slot : old) {
        if (slot.position == kEmpty)
            continue;
        std::size_t i = homeOf(slot.hash);
        while (slots_[i].position != kEmpty)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

std::size_t TFileNameIndex::slotOf(TFilePathView path, std::uint32_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = homeOf(hash);; i = (i + 1) & mask) {
        const TSlot &slot = slots_[i];
        if (slot.position == kEmpty || (slot.hash == hash && names_[slot.position].view() == path))
            return i;
    }
}

bool TFileNameIndex::insert(const TFilePath &path, std::size_t position)
{
    // Also creates the first slots. With 16 slots, the ninth entry (18 > 16) doubles them.
    if ((count_ + 1) * 2 > slots_.size())
        rehash(std::max(slots_.size() * 2, kMinimumSlots));
    if (names_.size() <= position)
        names_.resize(position + 1);
    const std::uint32_t hash = hashOf(path.view());
    const std::size_t i = slotOf(path.view(), hash);
    const bool isNew = slots_[i].position == kEmpty;
    // Cleared before the new name is written, so that storing a path again under its own position
    // keeps the name.
    if (!isNew)
        names_[slots_[i].position] = TFilePath();
    names_[position] = path;
    slots_[i] = TSlot{std::uint32_t(position), hash};
    count_ += isNew ? 1 : 0;
    return isNew;
}

void TFileNameIndex::remove(TFilePathView path)
{
    if (slots_.empty())
        return;
    std::size_t hole = slotOf(path);
    if (slots_[hole].position == kEmpty)
        return;
    names_[slots_[hole].position] = TFilePath();
    // Moves later entries of the chain back into the hole, so that no search stops early.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (hole + 1) & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
        // With the hole at 3, an entry in slot 5 whose home is 4 stays (1 < 2), while one whose
        // home is 3 moves (2 >= 2).
        const std::size_t home = homeOf(slots_[i].hash);
        // The entry may fill the hole when its home does not lie after the hole (cyclically)
        // and up to its own slot.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = TSlot{};
    --count_;
}

std::ptrdiff_t TFileNameIndex::find(TFilePathView path) const
{
    if (slots_.empty())
        return -1;
    const std::uint32_t position = slots_[slotOf(path)].position;
    return position == kEmpty ? -1 : std::ptrdiff_t(position);
}

TFilePath TFileNameIndex::nameAt(std::size_t position) const
{
    return position < names_.size() ? names_[position] : TFilePath();
}

void TFileNameIndex::move(std::size_t from, std::size_t to)
{
    const TFilePath name = nameAt(from);
    if (name.isEmpty())
        return;
    if (names_.size() <= to)
        names_.resize(to + 1);
    // Must come before names_[from] is emptied, since slotOf compares the path with the name
    // stored there.
    slots_[slotOf(name.view())].position = std::uint32_t(to);
    names_[to] = name;
    names_[from] = TFilePath();
}
