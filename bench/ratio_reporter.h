// The reporter of the benchmarks that set ko beside OpenCV. It prints what the console reporter
// prints and keeps each benchmark's median real time per iteration over its repetitions, so that
// a table of ratios (ko time / OpenCV time) can follow the runs. The benchmarks of one job are
// named ko/<job>, opencv_1thread/<job> and opencv_default/<job>.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kobench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                _medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    // The heading of the table; `column` names the jobs, `width` is their column's width.
    static void printHeading(const std::string& title, const char* column, int width) {
        std::printf("\n%s, ko time / OpenCV time (above 1: ko is slower)\n", title.c_str());
        std::printf("%-*s %14s %22s\n", width, column, "1 thread", "default threads");
    }

    // One row: ko beside OpenCV on one thread and on its default threads; nothing for a job
    // that did not run.
    void printRow(const char* job, int width) const {
        const double ko = median(std::string("ko/") + job);
        const double one = median(std::string("opencv_1thread/") + job);
        const double all = median(std::string("opencv_default/") + job);
        if (ko > 0 && one > 0 && all > 0) {
            std::printf("%-*s %14.2f %22.2f\n", width, job, ko / one, ko / all);
        }
    }

  protected:
    // The median real time of a benchmark in milliseconds; 0 for one that did not run.
    double median(const std::string& name) const {
        const auto it = _medians.find(name);
        return it == _medians.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> _medians;
};

// The settings every side-by-side run shares: milliseconds of real time, medians of five.
inline benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* run) {
    return run->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

// Runs the registered benchmarks, then prints the ratio table of `jobs` under `title`, with
// OpenCV's default thread count. The result is main's exit status.
inline int runWithRatios(int argc, char** argv, const std::string& title, const char* column,
                         int width, const std::vector<std::string>& jobs, int defaultThreads) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioReporter::printHeading(title, column, width);
    for (const std::string& job : jobs) reporter.printRow(job.c_str(), width);
    std::printf("OpenCV default threads: %d\n", defaultThreads);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kobench
