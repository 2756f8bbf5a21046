// The benchmarks' entry point: the player's own start-up tuning of the allocator (unless
// --allocator=default asks for the C library's defaults), an application object for the coroutines'
// event loop, then Google Benchmark.

#include "shared/memory_tuning.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstring>

int main(int argc, char** argv) {
    bool tune = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--allocator=default") == 0)
            tune = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (tune) orbanix::tuneAllocatorForCatalogs();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
