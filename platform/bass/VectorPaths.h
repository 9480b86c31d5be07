#pragma once
// Hot loops over samples or bins are compiled twice, for the baseline processor and for AVX2,
// and each call takes the AVX2 copy where the processor offers it: the loops run twice as wide
// where they can. Only AVX2 is added, not FMA, so that no multiply and add are fused: both
// copies round every step alike and give the same bits. The tests hold them to that on one
// machine by turning the AVX2 copies off (SetWideVectorPathsAllowed) and comparing.
//
// A loop is written once, as a function, and called through VectorPath:
//     VectorPath<countAudible>(values)

namespace qvbass {

// Whether calls take the AVX2 copies: the processor has AVX2 and they are allowed.
bool WideVectorPathsInUse();
// Allowed by default; a test turns them off to run the baseline copies on an AVX2 processor.
void SetWideVectorPathsAllowed(bool allowed);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_WIDE_VECTOR_PATHS 1

// The loop and everything it calls compiled for AVX2.
template <auto Loop, typename... Args>
[[gnu::target("avx2"), gnu::flatten]] auto WideCopy(Args... args)
{
    return Loop(args...);
}
#endif

template <auto Loop, typename... Args>
auto VectorPath(Args... args)
{
#ifdef QV_WIDE_VECTOR_PATHS
    if (WideVectorPathsInUse())
        return WideCopy<Loop>(args...);
#endif
    return Loop(args...);
}

} // namespace qvbass
