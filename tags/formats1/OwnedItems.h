#pragma once
// The tag lists own their items, and each item knows its owner: the list operations the
// formats share.

#include <QString>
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
