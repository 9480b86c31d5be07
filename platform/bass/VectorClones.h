#pragma once
// Marks a hot loop over samples or bins to be compiled twice, for the baseline processor and
// for AVX2, the copy taken at load time by what the processor offers: the loops run twice as
// wide where they can. Only AVX2 is added, not FMA, so that no multiply and add are fused:
// both copies round every step alike and give the same bits. Sanitizer builds keep one copy
// (their run-time starts after the load-time choice would be made).

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZED_BUILD
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED_BUILD
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(QV_SANITIZED_BUILD)
#define QV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTOR_CLONES
#endif
