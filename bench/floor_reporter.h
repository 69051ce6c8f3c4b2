// The table that the benchmarks of ko's GPU operations print last: for each job ko's median
// time, its floor, and the ratios to OpenCV. The floor is the bytes that the operation's device
// sequence moves (the fills of its buffers, the uploads, its kernels' reads and writes, the
// downloads; bytes read and bytes written both counted) over the bandwidth of memcpy on every
// core, measured in the same run: what the job would take if nothing but that traffic cost time.
#pragma once

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kobench {

// Bytes per second that memcpy moves (read and written) with every core copying its own part of
// a 256 MiB buffer; the best of five passes, since other work on a shared machine only slows it.
inline double memcpyBandwidth() {
    constexpr std::size_t kBytes = std::size_t{256} << 20;
    std::vector<char> from(kBytes, 1);
    std::vector<char> to(kBytes, 0);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    double best = 0.0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> copiers;
        for (unsigned t = 0; t < threads; ++t) {
            copiers.emplace_back([&, t] {
                const std::size_t begin = kBytes * t / threads;
                const std::size_t end = kBytes * (t + 1) / threads;
                std::memcpy(to.data() + begin, from.data() + begin, end - begin);
            });
        }
        for (std::thread& c : copiers) c.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 2.0 * static_cast<double>(kBytes) / seconds);
    }
    benchmark::DoNotOptimize(to.data());
    return best;
}

class FloorReporter : public RatioReporter {
  public:
    // `bandwidth` in bytes per second; `width` is the width of the job column.
    static void printFloorHeading(const std::string& title, double bandwidth, int width) {
        std::printf("\n%s; memcpy on every core: %.1f GB/s (read + written)\n", title.c_str(),
                    bandwidth / 1e9);
        std::printf("%-*s %9s %9s %9s %15s %15s\n", width, "job", "ko ms", "floor ms", "ko/floor",
                    "ko/cv 1 thread", "ko/cv default");
    }

    // One row: ko's median time, the floor of `bytes` at `bandwidth`, and the ratios to OpenCV
    // on one thread and on its default threads; nothing for a job that did not run.
    void printFloorRow(const std::string& job, double bytes, double bandwidth, int width) const {
        const double ko = median("ko/" + job);
        const double one = median("opencv_1thread/" + job);
        const double all = median("opencv_default/" + job);
        if (ko <= 0 || one <= 0 || all <= 0) return;
        const double floor = bytes / bandwidth * 1e3;
        std::printf("%-*s %9.2f %9.2f %9.2f %15.2f %15.2f\n", width, job.c_str(), ko, floor,
                    ko / floor, ko / one, ko / all);
    }
};

}  // namespace kobench
