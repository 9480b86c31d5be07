#pragma once
// The tag lists own their items; an item that knows its owner finds its place by address.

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
