#pragma once
// The tag lists own their items, and each item knows its owner: the list operations the
// formats share.

#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

// Position of item in items, or -1.
template <typename T>
int IndexOfOwned(const std::vector<std::unique_ptr<T>> &items, const T *item)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item)
            return int(i);
    return -1;
}

// A new item of owner with the name, appended.
template <typename T, typename TOwner>
T *AppendOwned(std::vector<std::unique_ptr<T>> &items, TOwner *owner, const QString &name)
{
    items.push_back(std::make_unique<T>(owner));
    items.back()->Name = name;
    return items.back().get();
}

// Removes the item at index; false when there is none.
template <typename T>
bool EraseOwned(std::vector<std::unique_ptr<T>> &items, int index)
{
    if (index < 0 || index >= int(items.size()))
        return false;
    items.erase(items.begin() + index);
    return true;
}

// Removes every item whose index doomed(index) accepts, in one pass over the list (erasing one
// at a time shifts the rest each time); the count removed. doomed sees the list unchanged.
template <typename T, typename Doomed>
int EraseOwnedWhere(std::vector<std::unique_ptr<T>> &items, Doomed &&doomed)
{
    std::vector<bool> marked(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        marked[i] = doomed(int(i));
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (!marked[i])
            items[kept++] = std::move(items[i]);
    const int removed = int(items.size() - kept);
    items.resize(kept);
    return removed;
}
