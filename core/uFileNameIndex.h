#pragma once
// The look-up from full file name (exact case) to a position in the file index's list of
// records. It keeps each path as the record had it when it was indexed (a record renamed later
// is still found under that name), in its two shared parts, and the positions in one
// open-addressed table of 8-byte slots, each with its name's hash, so that a probe reads a
// record's name only when the hashes agree.

#include "core/uFilePath.h"

#include <cstdint>
#include <vector>

class TFileNameIndex {
public:
    void clear();
    void reserve(std::size_t count);
    // Stores the position under the path, in place of the position stored under that path
    // before; false when it took the place of another.
    bool insert(const TFilePath &path, std::size_t position);
    // Forgets the path; nothing when it is not stored.
    void remove(TFilePathView path);
    // The position stored under the path, or -1.
    std::ptrdiff_t find(TFilePathView path) const;
    // The path stored for the position; empty when none is.
    TFilePath nameAt(std::size_t position) const;
    // Stores the path stored for position from under position to instead (a list compacted).
    void move(std::size_t from, std::size_t to);
    std::size_t size() const { return count_; }

private:
    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
    struct TSlot {
        std::uint32_t position = kEmpty;
        std::uint32_t hash = 0; // of the name stored for the position
    };
    static std::uint32_t hashOf(TFilePathView path);
    std::size_t homeOf(std::uint32_t hash) const { return hash & (slots_.size() - 1); }
    // The slot holding the path, or the empty slot where it would go.
    std::size_t slotOf(TFilePathView path, std::uint32_t hash) const;
    std::size_t slotOf(TFilePathView path) const { return slotOf(path, hashOf(path)); }
    void rehash(std::size_t slotCount);

    std::vector<TSlot> slots_;     // at most half of them used
    std::vector<TFilePath> names_; // the path each position was stored under
    std::size_t count_ = 0;
};
