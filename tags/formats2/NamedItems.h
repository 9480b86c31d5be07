#pragma once
// Finding an item of a tag list by its name, the way the Vorbis comments, the tag container and
// the MP4 extra fields compare names: ignoring the case of ASCII letters.

#include "tags/formats2/AsciiText.h"

#include <QString>
#include <memory>
#include <vector>

// Position of the first item whose name matches, or -1.
template <typename T>
int IndexOfName(const std::vector<std::unique_ptr<T>> &items, const QString &name)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (SameTextAscii(items[i]->Name, name))
            return int(i);
    return -1;
}
