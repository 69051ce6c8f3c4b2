// The histogram operations on an 8-bit 4096 x 4096 image beside OpenCV: hist256 and
// cv::calcHist, equalizeHistogram and cv::equalizeHist, threshold with -1 (Otsu) and
// cv::threshold with THRESH_OTSU; and minMax of a float image beside cv::minMaxLoc. Each ko call
// moves the image to the device and back, as it does for a caller. OpenCV runs with one thread
// and with its default count; the table after the runs gives ko's time, its floor
// (floor_reporter.h) and the ratios.
#include "floor_reporter.h"

#include <koImaging/ImageUtils.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;

using IP = ko::ImageProcessor<unsigned char>;

// Two populations with smooth structure and noise, so that Otsu has something to separate.
const ko::Image<unsigned char>& sourceImage() {
    static const ko::Image<unsigned char> image = [] {
        ko::Image<unsigned char> result(kSide, kSide, 1);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 12.0);
        for (int row = 0; row < kSide; ++row) {
            for (int col = 0; col < kSide; ++col) {
                const double base =
                    ((row / 256 + col / 256) % 2 == 0 ? 70.0 : 170.0) + (row ^ col) % 32;
                const double v = std::clamp(base + noise(rng), 0.0, 255.0);
                result.setPixel(row, col, 0, static_cast<unsigned char>(v));
            }
        }
        return result;
    }();
    return image;
}

// OpenCV reads the pixels in place: the same ROW_MAJOR elements.
cv::Mat sourceMat() {
    const ko::Image<unsigned char>& source = sourceImage();
    return cv::Mat(kSide, kSide, CV_8UC1, const_cast<unsigned char*>(source.data()));
}

// `traffic`: the bytes of ko's device sequence per pixel (a copy counts its read and its write).
// hist256 uploads the image (2) and its kernel reads it (1); equalizeHistogram uploads it (2),
// counts it (1), fills the output (1), maps (2) and downloads (2); the threshold is hist256's. A new buffer's fill that an upload overwrites is
// never carried out.
struct Operation {
    const char* name;
    std::function<void(const ko::Image<unsigned char>&)> ko;
    std::function<void(const cv::Mat&)> cv;
    double traffic;
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"hist256",
         [](const ko::Image<unsigned char>& image) {
             ko::ImageHistogram h = IP::hist256(image);
             benchmark::DoNotOptimize(h.data());
         },
         [](const cv::Mat& input) {
             const int channels[] = {0};
             const int histSize[] = {256};
             const float range[] = {0.0f, 256.0f};
             const float* ranges[] = {range};
             cv::Mat h;
             cv::calcHist(&input, 1, channels, cv::Mat(), h, 1, histSize, ranges);
             benchmark::DoNotOptimize(h.data);
         },
         3},
        {"equalize",
         [](const ko::Image<unsigned char>& image) {
             ko::Image<unsigned char> result = IP::equalizeHistogram(image);
             benchmark::DoNotOptimize(result.data());
         },
         [](const cv::Mat& input) {
             cv::Mat result;
             cv::equalizeHist(input, result);
             benchmark::DoNotOptimize(result.data);
         },
         8},
        {"otsu_threshold",
         [](const ko::Image<unsigned char>& image) {
             ko::Image<unsigned char> result = IP::threshold(image, -1);
             benchmark::DoNotOptimize(result.data());
         },
         [](const cv::Mat& input) {
             cv::Mat result;
             cv::threshold(input, result, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
             benchmark::DoNotOptimize(result.data);
         },
         4},
    };
    return list;
}

int defaultThreads = 1;

const ko::Image<float>& floatImage() {
    static const ko::Image<float> image = [] {
        ko::Image<float> result(kSide, kSide, 1);
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        for (float& v : result) v = value(rng);
        return result;
    }();
    return image;
}

void runKoMinMax(benchmark::State& state) {
    const ko::Image<float>& source = floatImage();
    float low = 0.0f;
    float high = 0.0f;
    for (auto _ : state) {
        ko::ImageProcessor<float>::minMax(source, &low, &high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
}

void runCvMinMax(benchmark::State& state, int threads) {
    const ko::Image<float>& source = floatImage();
    const cv::Mat input(kSide, kSide, CV_32FC1, const_cast<float*>(source.data()));
    cv::setNumThreads(threads);
    double low = 0.0;
    double high = 0.0;
    for (auto _ : state) {
        cv::minMaxLoc(input, &low, &high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
    cv::setNumThreads(defaultThreads);
}

void runKo(benchmark::State& state, const Operation* op) {
    const ko::Image<unsigned char>& source = sourceImage();
    for (auto _ : state) {
        op->ko(source);
    }
}

void runCv(benchmark::State& state, const Operation* op, int threads) {
    const cv::Mat input = sourceMat();
    cv::setNumThreads(threads);
    for (auto _ : state) {
        op->cv(input);
    }
    cv::setNumThreads(defaultThreads);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    for (const Operation& op : operations()) {
        configure(benchmark::RegisterBenchmark((std::string("ko/") + op.name).c_str(), runKo, &op));
        configure(benchmark::RegisterBenchmark((std::string("opencv_1thread/") + op.name).c_str(),
                                               runCv, &op, 1));
        configure(benchmark::RegisterBenchmark((std::string("opencv_default/") + op.name).c_str(),
                                               runCv, &op, defaultThreads));
    }
    configure(benchmark::RegisterBenchmark("ko/minmax_float", runKoMinMax));
    configure(benchmark::RegisterBenchmark("opencv_1thread/minmax_float", runCvMinMax, 1));
    configure(
        benchmark::RegisterBenchmark("opencv_default/minmax_float", runCvMinMax, defaultThreads));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    double bandwidth = kobench::memcpyBandwidth();
    kobench::FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bandwidth = std::max(bandwidth, kobench::memcpyBandwidth());
    kobench::FloorReporter::printFloorHeading(
        std::to_string(kSide) + " x " + std::to_string(kSide) + ", 8-bit (minmax: float)",
        bandwidth, 16);
    const double n = static_cast<double>(kSide) * kSide;
    for (const Operation& op : operations()) {
        reporter.printFloorRow(op.name, op.traffic * n, bandwidth, 16);
    }
    // minMax uploads the floats (2) and reduces them (1).
    reporter.printFloorRow("minmax_float", 3 * 4 * n, bandwidth, 16);
    std::printf("OpenCV default threads: %d\n", defaultThreads);
    benchmark::Shutdown();
    return 0;
}
