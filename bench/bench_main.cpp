// The benchmarks' entry point: an application object for the coroutines' event loop, then Google Benchmark.
// Every benchmark program runs on the player's allocator and its settings (src/shared/allocator_setup.cpp);
// jemalloc's own MALLOC_CONF variable changes them for a run, e.g. MALLOC_CONF=thp:never.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
