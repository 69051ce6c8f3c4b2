// Image-processing operations on 4096 x 4096 images beside the same job in OpenCV, on the same
// pixels in the same run: sum of two images (cv::add), window/level (cv::LUT for 8 bits, a
// 65536-entry table applied with cv::parallel_for_ for 16 bits) and a 5 x 5 Gaussian blur
// (cv::GaussianBlur with a replicated border). Every ko call moves its images to the device and
// back, as it does on a GPU. OpenCV runs with one thread and with its default thread count;
// the ratios (ko time / OpenCV time) are printed after the runs.
#include "ratio_reporter.h"

#include <koImaging/ImageUtils.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kWindow = 1000;
constexpr int kLevel = 2000;

// Smooth structure with noise on top, the same pixels for both libraries.
template <class T>
const ko::Image<T>& sourceImage(int seed, double scale) {
    static std::map<int, ko::Image<T>> images;
    auto found = images.find(seed);
    if (found == images.end()) {
        ko::Image<T> image(kSide, kSide, 1);
        std::mt19937 rng(static_cast<unsigned>(seed));
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                const int v = (row ^ col) % 200 + 28 + noise(rng);
                image.setPixel(row, col, 0, static_cast<T>(v * scale));
            }
        }
        found = images.emplace(seed, std::move(image)).first;
    }
    return found->second;
}

template <class T>
cv::Mat matOf(const ko::Image<T>& image, int type) {
    // OpenCV reads the pixels in place: the same ROW_MAJOR elements.
    return cv::Mat(image.height(), image.width(), type, const_cast<T*>(image.data()));
}

// The window/level table as ko builds it, for OpenCV to apply.
template <class T>
std::vector<T> windowLevelTable(int size, int window, int level) {
    std::vector<T> table(static_cast<std::size_t>(size));
    const std::int64_t lower = std::max<std::int64_t>(1, std::int64_t{level} - window / 2);
    const std::int64_t top = lower + window > size - 1 ? size - 2 : lower + window - 1;
    for (int i = 0; i < size; ++i) {
        if (i < lower) {
            table[i] = 0;
        } else if (i > top) {
            table[i] = static_cast<T>(size - 1);
        } else {
            table[i] = static_cast<T>((i - lower) * (static_cast<double>(size - 1) / window));
        }
    }
    return table;
}

int defaultThreads = 1;

// Runs `job` with OpenCV restricted to `threads`.
void cvRun(benchmark::State& state, int threads, const std::function<void()>& job) {
    cv::setNumThreads(threads);
    for (auto _ : state) job();
    cv::setNumThreads(defaultThreads);
}

void koSum8(benchmark::State& state) {
    const auto& a = sourceImage<unsigned char>(1, 1.0);
    const auto& b = sourceImage<unsigned char>(2, 0.1);
    for (auto _ : state) {
        ko::Image<unsigned char> result = ko::ImageProcessor<unsigned char>::sum(a, b);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvSum8(benchmark::State& state, int threads) {
    const cv::Mat a = matOf(sourceImage<unsigned char>(1, 1.0), CV_8UC1);
    const cv::Mat b = matOf(sourceImage<unsigned char>(2, 0.1), CV_8UC1);
    cvRun(state, threads, [&] {
        // A fresh result each time, as ko allocates its result per call.
        cv::Mat result;
        cv::add(a, b, result);
        benchmark::DoNotOptimize(result.data);
    });
}

void koSumFloat(benchmark::State& state) {
    const auto& a = sourceImage<float>(3, 0.01);
    const auto& b = sourceImage<float>(4, 0.001);
    for (auto _ : state) {
        ko::Image<float> result = ko::ImageProcessor<float>::sum(a, b);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvSumFloat(benchmark::State& state, int threads) {
    const cv::Mat a = matOf(sourceImage<float>(3, 0.01), CV_32FC1);
    const cv::Mat b = matOf(sourceImage<float>(4, 0.001), CV_32FC1);
    cvRun(state, threads, [&] {
        cv::Mat result;
        cv::add(a, b, result);
        benchmark::DoNotOptimize(result.data);
    });
}

void koWindowLevel8(benchmark::State& state) {
    const auto& image = sourceImage<unsigned char>(1, 1.0);
    for (auto _ : state) {
        ko::Image<unsigned char> result =
            ko::ImageProcessor<unsigned char>::windowLevel(image, 100, 128);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvWindowLevel8(benchmark::State& state, int threads) {
    const cv::Mat image = matOf(sourceImage<unsigned char>(1, 1.0), CV_8UC1);
    cvRun(state, threads, [&] {
        // The table is built per call, as ko builds its own.
        std::vector<unsigned char> table = windowLevelTable<unsigned char>(256, 100, 128);
        cv::Mat result;
        cv::LUT(image, cv::Mat(1, 256, CV_8UC1, table.data()), result);
        benchmark::DoNotOptimize(result.data);
    });
}

void koWindowLevel16(benchmark::State& state) {
    const auto& image = sourceImage<unsigned short>(5, 17.0);
    for (auto _ : state) {
        ko::Image<unsigned short> result =
            ko::ImageProcessor<unsigned short>::windowLevel(image, kWindow, kLevel);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvWindowLevel16(benchmark::State& state, int threads) {
    const cv::Mat image = matOf(sourceImage<unsigned short>(5, 17.0), CV_16UC1);
    cvRun(state, threads, [&] {
        const std::vector<unsigned short> table =
            windowLevelTable<unsigned short>(65536, kWindow, kLevel);
        cv::Mat result(image.size(), CV_16UC1);
        cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                const unsigned short* in = image.ptr<unsigned short>(row);
                unsigned short* out = result.ptr<unsigned short>(row);
                for (int col = 0; col < image.cols; ++col) out[col] = table[in[col]];
            }
        });
        benchmark::DoNotOptimize(result.data);
    });
}

void koGaussianBlur(benchmark::State& state) {
    const auto& image = sourceImage<float>(6, 0.004);
    for (auto _ : state) {
        ko::Image<float> result = ko::ImageProcessor<float>::gaussianBlur(image, 5, 1.5f);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvGaussianBlur(benchmark::State& state, int threads) {
    const cv::Mat image = matOf(sourceImage<float>(6, 0.004), CV_32FC1);
    cvRun(state, threads, [&] {
        cv::Mat result;
        cv::GaussianBlur(image, result, cv::Size(5, 5), 1.5, 1.5, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(result.data);
    });
}

struct Job {
    const char* name;
    void (*ko)(benchmark::State&);
    void (*cv)(benchmark::State&, int);
};

const Job kJobs[] = {
    {"sum_8bit", koSum8, cvSum8},
    {"sum_float", koSumFloat, cvSumFloat},
    {"windowLevel_8bit", koWindowLevel8, cvWindowLevel8},
    {"windowLevel_16bit", koWindowLevel16, cvWindowLevel16},
    {"gaussianBlur_5x5_float", koGaussianBlur, cvGaussianBlur},
};

void registerRun(const std::string& name, const std::function<void(benchmark::State&)>& run) {
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    for (const Job& job : kJobs) {
        registerRun(std::string("ko/") + job.name, job.ko);
        registerRun(std::string("opencv_1thread/") + job.name,
                    [&job](benchmark::State& state) { job.cv(state, 1); });
        registerRun(std::string("opencv_default/") + job.name,
                    [&job](benchmark::State& state) { job.cv(state, defaultThreads); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    kobench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kobench::RatioReporter::printHeading(std::to_string(kSide) + " x " + std::to_string(kSide),
                                         "operation", 24);
    for (const Job& job : kJobs) reporter.printRow(job.name, 24);
    std::printf("OpenCV default threads: %d\n", defaultThreads);
    benchmark::Shutdown();
    return 0;
}
