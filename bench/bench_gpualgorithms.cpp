// convolve2D (3 x 3, 5 x 5) and medianFilter2D (3 x 3, 5 x 5) of a 4096 x 4096 plane of unsigned
// char and of float, beside cv::filter2D (replicated border) and cv::medianBlur on the same
// pixels. ko's kernels run on every core of the cpu back end, so OpenCV is timed with its default
// thread count as well as with one thread. Each ko call moves the plane to the device and back,
// as an application's call does. The table after the runs gives ko's time, its floor
// (floor_reporter.h) and the ratios.
#include "floor_reporter.h"

#include <koGpu/gpualgorithms.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kSizes[] = {3, 5};

// Smooth structure with noise on top, the same pixels for both libraries.
template <typename T>
const std::vector<T>& sourcePlane() {
    static const std::vector<T> plane = [] {
        std::vector<T> result(static_cast<std::size_t>(kSide) * kSide);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                const int v = (row ^ col) % 200 + 28 + noise(rng);
                result[static_cast<std::size_t>(row) * kSide + col] = static_cast<T>(v);
            }
        }
        return result;
    }();
    return plane;
}

std::vector<float> gaussianWeights(int k) {
    cv::Mat g = cv::getGaussianKernel(k, 0, CV_32F);
    cv::Mat table = g * g.t();
    return std::vector<float>(table.begin<float>(), table.end<float>());
}

template <typename T>
constexpr int cvType() {
    return std::is_same_v<T, float> ? CV_32FC1 : CV_8UC1;
}

template <typename T>
void koConvolve(benchmark::State& state, int k) {
    const std::vector<T>& src = sourcePlane<T>();
    const std::vector<float> weights = gaussianWeights(k);
    for (auto _ : state) {
        std::vector<T> dst(src.size());
        ko::GpuAlgorithms<T>::convolve2D(src.data(), dst.data(), kSide, kSide, weights.data(), k);
        benchmark::DoNotOptimize(dst.data());
    }
}

template <typename T>
void koMedian(benchmark::State& state, int k) {
    const std::vector<T>& src = sourcePlane<T>();
    for (auto _ : state) {
        std::vector<T> dst(src.size());
        ko::GpuAlgorithms<T>::medianFilter2D(src.data(), dst.data(), kSide, kSide, k);
        benchmark::DoNotOptimize(dst.data());
    }
}

int defaultThreads = 1;

template <typename T>
void cvConvolve(benchmark::State& state, int k, int threads) {
    const cv::Mat input(kSide, kSide, cvType<T>(), const_cast<T*>(sourcePlane<T>().data()));
    const std::vector<float> weights = gaussianWeights(k);
    const cv::Mat kernel(k, k, CV_32FC1, const_cast<float*>(weights.data()));
    cv::setNumThreads(threads);
    for (auto _ : state) {
        // A fresh result each time, as ko writes into a new array per call.
        cv::Mat result;
        cv::filter2D(input, result, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(result.data);
    }
    cv::setNumThreads(defaultThreads);
}

template <typename T>
void cvMedian(benchmark::State& state, int k, int threads) {
    const cv::Mat input(kSide, kSide, cvType<T>(), const_cast<T*>(sourcePlane<T>().data()));
    cv::setNumThreads(threads);
    for (auto _ : state) {
        cv::Mat result;
        cv::medianBlur(input, result, k);
        benchmark::DoNotOptimize(result.data);
    }
    cv::setNumThreads(defaultThreads);
}

std::string caseName(const char* operation, const char* type, int k) {
    return std::string(operation) + "_" + type + "_" + std::to_string(k) + "x" + std::to_string(k);
}

template <typename F, typename... A>
void add(const std::string& name, F function, A... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

template <typename T>
void registerType(const char* type) {
    for (int k : kSizes) {
        const std::string convolve = caseName("convolve", type, k);
        const std::string median = caseName("median", type, k);
        add("ko/" + convolve, koConvolve<T>, k);
        add("opencv_1thread/" + convolve, cvConvolve<T>, k, 1);
        add("opencv_default/" + convolve, cvConvolve<T>, k, defaultThreads);
        add("ko/" + median, koMedian<T>, k);
        add("opencv_1thread/" + median, cvMedian<T>, k, 1);
        add("opencv_default/" + median, cvMedian<T>, k, defaultThreads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    registerType<unsigned char>("uchar");
    registerType<float>("float");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    double bandwidth = kobench::memcpyBandwidth();
    kobench::FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bandwidth = std::max(bandwidth, kobench::memcpyBandwidth());
    kobench::FloorReporter::printFloorHeading(std::to_string(kSide) + " x " + std::to_string(kSide),
                                              bandwidth, 20);
    // Bytes per element (a copy counts its read and its write): the convolution uploads input
    // and output (4), reads and writes them (2) and downloads (2); the median fills the output
    // instead of uploading it (7). A fill that an upload overwrites is never carried out.
    const double n = static_cast<double>(kSide) * kSide;
    for (const char* operation : {"convolve", "median"}) {
        const double traffic = std::string(operation) == "convolve" ? 8 : 7;
        for (const char* type : {"uchar", "float"}) {
            const double bytes = std::string(type) == "float" ? 4 : 1;
            for (int k : kSizes) {
                reporter.printFloorRow(caseName(operation, type, k), traffic * bytes * n, bandwidth,
                                       20);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
