// Shared by the benchmark programs: a console reporter that also keeps each benchmark's median
// real time per iteration over its repetitions, for the ratio tables printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace ko::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                _medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    // In the benchmark's time unit; 0 when it did not run.
    double median(const std::string& name) const {
        const auto it = _medians.find(name);
        return it == _medians.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> _medians;
};

}  // namespace ko::bench
