#pragma once
// The tag formats' one bounds check for a region whose offset and size come from a file.

#include <concepts>
#include <cstdint>
#include <utility>

// Whether offset + size stays within limit, decided without computing offset + size (which a
// crafted size could wrap). A negative offset, size or limit never fits.
template <std::integral Offset, std::integral Size, std::integral Limit>
constexpr bool FitsWithin(Offset offset, Size size, Limit limit)
{
    if (std::cmp_less(offset, 0) || std::cmp_less(size, 0) || std::cmp_less(limit, 0))
        return false;
    const auto o = uint64_t(offset), s = uint64_t(size), l = uint64_t(limit);
    return o <= l && s <= l - o;
}
