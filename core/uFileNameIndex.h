#pragma once
// The look-up from full file name (exact case) to a position in the file index's list of
// records. It keeps each name as the record had it when it was indexed (a record renamed later
// is still found under that name) and the positions in one open-addressed table of 4-byte
// slots: about three quarters of what a dictionary of names and positions takes.

#include <QString>

#include <cstdint>
#include <vector>

class TFileNameIndex {
public:
    void clear();
    void reserve(std::size_t count);
    // Stores the position under the name, in place of the position stored under that name
    // before; false when it took the place of another.
    bool insert(const QString &filename, std::size_t position);
    // Forgets the name; nothing when it is not stored.
    void remove(const QString &filename);
    // The position stored under the name, or -1.
    std::ptrdiff_t find(const QString &filename) const;
    // The name stored for the position; empty when none is.
    QString nameAt(std::size_t position) const;
    // Stores the name stored for position from under position to instead (a list compacted).
    void move(std::size_t from, std::size_t to);
    std::size_t size() const { return count_; }

private:
    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0);
    std::size_t homeOf(const QString &filename) const;
    // The slot holding the name, or the empty slot where it would go.
    std::size_t slotOf(const QString &filename) const;
    void rehash(std::size_t slotCount);

    std::vector<std::uint32_t> slots_; // positions; at most half of them used
    std::vector<QString> names_;       // the name each position was stored under
    std::size_t count_ = 0;
};
