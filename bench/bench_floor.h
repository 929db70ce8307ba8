// Shared by the Google Benchmark programs: every measured operation has a
// floor, the least work that produces the same effect (the same bytes in as
// few system calls as possible), benchmarked in the same process. After the
// usual report, each operation's time is printed as a ratio to its floor,
// so the figures stay comparable on a shared, noisy machine.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The console report, remembering each benchmark's real time per iteration.
class FloorReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal.
    FloorReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Runs the benchmarks the command line selects, then prints "name: x.xx us,
// floor y.yy us, ratio z.z" for every (operation, floor) pair that ran.
inline int run_with_floors(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-44s %12s %12s %8s\n", "operation", "time", "floor", "ratio");
    for (const auto& [op, floor] : pairs) {
        const auto a = reporter.seconds.find(op), b = reporter.seconds.find(floor);
        if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0) continue;
        std::printf("%-44s %9.2f us %9.2f us %7.1fx\n", op.c_str(), a->second * 1e6, b->second * 1e6,
                    a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
