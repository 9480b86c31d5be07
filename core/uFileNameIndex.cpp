#include "core/uFileNameIndex.h"

#include <QHashFunctions>

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t kMinimumSlots = 16;

} // namespace

std::size_t TFileNameIndex::homeOf(TFilePathView path) const
{
    return path.hash(QHashSeed::globalSeed()) & (slots_.size() - 1);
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
    const std::size_t wanted = std::bit_ceil(std::max(count * 2, kMinimumSlots));
    if (wanted > slots_.size())
        rehash(wanted);
}

void TFileNameIndex::rehash(std::size_t slotCount)
{
    const std::vector<std::uint32_t> old = std::exchange(slots_, std::vector<std::uint32_t>(slotCount, kEmpty));
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint32_t position : old) {
        if (position == kEmpty)
            continue;
        std::size_t i = homeOf(names_[position].view());
        while (slots_[i] != kEmpty)
            i = (i + 1) & mask;
        slots_[i] = position;
    }
}

std::size_t TFileNameIndex::slotOf(TFilePathView path) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = homeOf(path);; i = (i + 1) & mask) {
        const std::uint32_t position = slots_[i];
        if (position == kEmpty || names_[position].view() == path)
            return i;
    }
}

bool TFileNameIndex::insert(const TFilePath &path, std::size_t position)
{
    if ((count_ + 1) * 2 > slots_.size())
        rehash(std::max(slots_.size() * 2, kMinimumSlots));
    if (names_.size() <= position)
        names_.resize(position + 1);
    const std::size_t i = slotOf(path.view());
    const bool isNew = slots_[i] == kEmpty;
    if (!isNew)
        names_[slots_[i]] = TFilePath();
    names_[position] = path;
    slots_[i] = std::uint32_t(position);
    count_ += isNew ? 1 : 0;
    return isNew;
}

void TFileNameIndex::remove(TFilePathView path)
{
    if (slots_.empty())
        return;
    std::size_t hole = slotOf(path);
    if (slots_[hole] == kEmpty)
        return;
    names_[slots_[hole]] = TFilePath();
    // Moves later entries of the chain back into the hole, so that no search stops early.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (hole + 1) & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
        const std::size_t home = homeOf(names_[slots_[i]].view());
        // The entry may fill the hole when its home does not lie after the hole (cyclically)
        // and up to its own slot.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = kEmpty;
    --count_;
}

std::ptrdiff_t TFileNameIndex::find(TFilePathView path) const
{
    if (slots_.empty())
        return -1;
    const std::uint32_t position = slots_[slotOf(path)];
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
    slots_[slotOf(name.view())] = std::uint32_t(to);
    names_[to] = name;
    names_[from] = TFilePath();
}
