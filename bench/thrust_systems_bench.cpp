// Thrust on TBB against Thrust on OpenMP, for the algorithms ko runs through Thrust: the sort of
// pixel values, the sum of an image as unsigned 64-bit, the exclusive scan of a histogram and a
// min/max reduction.
#include <benchmark/benchmark.h>
#include <thrust/extrema.h>
#include <thrust/reduce.h>
#include <thrust/scan.h>
#include <thrust/sort.h>
#include <thrust/system/omp/execution_policy.h>
#include <thrust/system/tbb/execution_policy.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

const std::vector<unsigned short>& pixels() {
    static const std::vector<unsigned short> values = [] {
        std::vector<unsigned short> v(std::size_t{16} << 20);
        std::mt19937 random(42);
        for (auto& x : v) x = static_cast<unsigned short>(random());
        return v;
    }();
    return values;
}

template <typename Policy>
void BM_SortPixels(benchmark::State& state, Policy policy) {
    std::vector<unsigned short> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = pixels();
        state.ResumeTiming();
        thrust::sort(policy, work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
}

template <typename Policy>
void BM_SumPixels(benchmark::State& state, Policy policy) {
    const auto& v = pixels();
    for (auto _ : state) {
        benchmark::DoNotOptimize(thrust::reduce(policy, v.begin(), v.end(), std::uint64_t{0},
                                                std::plus<std::uint64_t>()));
    }
}

template <typename Policy>
void BM_ScanInts(benchmark::State& state, Policy policy) {
    std::vector<int> in(std::size_t{16} << 20, 1);
    std::vector<int> out(in.size());
    for (auto _ : state) {
        thrust::exclusive_scan(policy, in.begin(), in.end(), out.begin());
        benchmark::DoNotOptimize(out.data());
    }
}

template <typename Policy>
void BM_MinMaxPixels(benchmark::State& state, Policy policy) {
    const auto& v = pixels();
    for (auto _ : state) {
        auto both = thrust::minmax_element(policy, v.begin(), v.end());
        benchmark::DoNotOptimize(both);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_SortPixels, tbb, thrust::tbb::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SortPixels, omp, thrust::omp::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SumPixels, tbb, thrust::tbb::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SumPixels, omp, thrust::omp::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanInts, tbb, thrust::tbb::par)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScanInts, omp, thrust::omp::par)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MinMaxPixels, tbb, thrust::tbb::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MinMaxPixels, omp, thrust::omp::par)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
