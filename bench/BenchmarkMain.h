#pragma once
// The main of a benchmark made only of registered cases: the process starts as the program
// does, so that the cases run with the program's allocator setting.

#include "platform/base/uProcessMemory.h"

#include <benchmark/benchmark.h>

namespace bench {

inline int runRegisteredBenchmarks(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does at its start
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
