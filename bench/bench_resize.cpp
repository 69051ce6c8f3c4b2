// resize of an 8-bit 2048 x 2048 image to 4096 x 4096 by each interpolation, beside cv::resize
// with the matching flag. ko runs wholly on the calling thread, so OpenCV is timed restricted
// to one thread as well as with its default thread count. Ratios (ko time / OpenCV time) are
// printed after the runs.
#include "ratio_reporter.h"

#include <koImaging/ImageUtils.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSource = 2048;
constexpr int kTarget = 4096;

struct Method {
    const char* name;
    ko::ResizeMethod ko;
    int cv;
};

const Method kMethods[] = {{"nearest", ko::NEAREST, cv::INTER_NEAREST},
                           {"bilinear", ko::BILINEAR, cv::INTER_LINEAR},
                           {"bicubic", ko::BICUBIC, cv::INTER_CUBIC}};

// Smooth structure with noise on top, the same pixels for both libraries.
const ko::Image<unsigned char>& sourceImage() {
    static const ko::Image<unsigned char> image = [] {
        ko::Image<unsigned char> result(kSource, kSource, 1);
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int row = 0; row < kSource; ++row) {
            for (int col = 0; col < kSource; ++col) {
                const int v = (row ^ col) % 200 + 28 + noise(rng);
                result.setPixel(row, col, 0, static_cast<unsigned char>(v));
            }
        }
        return result;
    }();
    return image;
}

int defaultThreads = 1;

void koResize(benchmark::State& state, ko::ResizeMethod method) {
    const ko::Image<unsigned char>& source = sourceImage();
    for (auto _ : state) {
        ko::Image<unsigned char> result = ko::ImageProcessor<unsigned char>::resize(
            source, ko::ImageSize(kTarget, kTarget), method, false);
        benchmark::DoNotOptimize(result.data());
    }
}

void cvResize(benchmark::State& state, int interpolation, int threads) {
    const ko::Image<unsigned char>& source = sourceImage();
    // OpenCV reads the pixels in place: the same ROW_MAJOR elements.
    const cv::Mat input(kSource, kSource, CV_8UC1, const_cast<unsigned char*>(source.data()));
    cv::setNumThreads(threads);
    for (auto _ : state) {
        // A fresh result each time, as ko allocates its result per call.
        cv::Mat result;
        cv::resize(input, result, cv::Size(kTarget, kTarget), 0, 0, interpolation);
        benchmark::DoNotOptimize(result.data);
    }
    cv::setNumThreads(defaultThreads);
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    std::vector<std::string> names;
    for (const Method& m : kMethods) {
        kobench::configure(
            benchmark::RegisterBenchmark((std::string("ko/") + m.name).c_str(), koResize, m.ko));
        kobench::configure(benchmark::RegisterBenchmark(
            (std::string("opencv_1thread/") + m.name).c_str(), cvResize, m.cv, 1));
        kobench::configure(benchmark::RegisterBenchmark(
            (std::string("opencv_default/") + m.name).c_str(), cvResize, m.cv, defaultThreads));
        names.push_back(m.name);
    }
    return kobench::runWithRatios(
        argc, argv,
        "resize " + std::to_string(kSource) + " -> " + std::to_string(kTarget) + ", 8-bit",
        "method", 10, names, defaultThreads);
}
