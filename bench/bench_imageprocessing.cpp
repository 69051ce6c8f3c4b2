// Image-processing operations on 4096 x 4096 images beside the same job in OpenCV, on the same
// pixels in the same run: sum of two images (cv::add), division by a scalar (cv::divide, which
// rounds where ko truncates), the pixel sum (cv::sum) and mean (cv::mean), window/level (cv::LUT
// for 8 bits, a 65536-entry table applied with cv::parallel_for_ for 16 bits), 5 x 5 Gaussian
// blurs (cv::GaussianBlur with a replicated border), a 3 x 3 mean filter (cv::filter2D with the
// same weights) and median filters (cv::medianBlur). Every ko call moves its images to the
// device and back, as it does on a GPU. OpenCV runs with one thread and with its default thread
// count; the table after the runs gives ko's time, its floor (floor_reporter.h) and the ratios.
#include "floor_reporter.h"

#include <koImaging/ImageUtils.h>
#include <koImaging/imagefilter.h>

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

using IP8 = ko::ImageProcessor<unsigned char>;
using IP16 = ko::ImageProcessor<unsigned short>;
using IPF = ko::ImageProcessor<float>;

// The same pixels for every job of a type.
const ko::Image<unsigned char>& image8() { return sourceImage<unsigned char>(1, 1.0); }
const ko::Image<unsigned char>& second8() { return sourceImage<unsigned char>(2, 0.1); }
const ko::Image<unsigned short>& image16() { return sourceImage<unsigned short>(5, 17.0); }
const ko::Image<float>& imageFloat() { return sourceImage<float>(3, 0.01); }
const ko::Image<float>& secondFloat() { return sourceImage<float>(4, 0.001); }
cv::Mat mat8() { return matOf(image8(), CV_8UC1); }
cv::Mat mat16() { return matOf(image16(), CV_16UC1); }
cv::Mat matFloat() { return matOf(imageFloat(), CV_32FC1); }

// Every ko result is a new image, and so is every OpenCV result (a fresh cv::Mat per call).
template <class Image>
void keep(const Image& image) {
    benchmark::DoNotOptimize(image.data());
}
void keep(const cv::Mat& mat) { benchmark::DoNotOptimize(mat.data); }

// One call of the job on each side. `traffic` is the bytes that ko's device sequence moves per
// element of the image, in elements of `elementBytes` (a copy counts its read and its write):
// two images 10 (2 uploads, the output's fill, the kernel's 2 reads and 1 write, the download);
// one image and a scalar, window/level and the medians, 7 (the upload, the output's fill, the
// kernel's read and write, the download); the convolutions upload the output as well, 8; the
// pixel sum and the mean 3 (an upload, a read). A new buffer's fill that an upload overwrites is
// never carried out. `extra` is the window/level table, filled and written.
struct Job {
    const char* name;
    std::function<void()> ko;
    std::function<void()> cv;
    double traffic;
    double elementBytes;
    double extra = 0.0;
};

cv::Mat cvMedian(const cv::Mat& input, int k) {
    cv::Mat result;
    cv::medianBlur(input, result, k);
    return result;
}

const std::vector<Job>& jobs() {
    static const ko::MeanFilter meanFilter(3);
    static const std::vector<Job> list = {
        {"sum_8bit", [] { keep(IP8::sum(image8(), second8())); },
         [] {
             cv::Mat result;
             cv::add(mat8(), matOf(second8(), CV_8UC1), result);
             keep(result);
         },
         10, 1},
        {"sum_float", [] { keep(IPF::sum(imageFloat(), secondFloat())); },
         [] {
             cv::Mat result;
             cv::add(matFloat(), matOf(secondFloat(), CV_32FC1), result);
             keep(result);
         },
         10, 4},
        {"divide_16bit", [] { keep(IP16::divide(image16(), 3)); },
         [] {
             cv::Mat result;
             cv::divide(mat16(), cv::Scalar(3), result);
             keep(result);
         },
         7, 2},
        {"pixelSum_8bit", [] { benchmark::DoNotOptimize(IP8::sum(image8())); },
         [] { benchmark::DoNotOptimize(cv::sum(mat8())[0]); }, 3, 1},
        {"mean_16bit", [] { benchmark::DoNotOptimize(IP16::mean(image16())); },
         [] { benchmark::DoNotOptimize(cv::mean(mat16())[0]); }, 3, 2},
        {"windowLevel_8bit", [] { keep(IP8::windowLevel(image8(), 100, 128)); },
         [] {
             // The table is built per call, as ko builds its own.
             std::vector<unsigned char> table = windowLevelTable<unsigned char>(256, 100, 128);
             cv::Mat result;
             cv::LUT(mat8(), cv::Mat(1, 256, CV_8UC1, table.data()), result);
             keep(result);
         },
         7, 1, 8.0 * 256},
        {"windowLevel_16bit", [] { keep(IP16::windowLevel(image16(), kWindow, kLevel)); },
         [] {
             const std::vector<unsigned short> table =
                 windowLevelTable<unsigned short>(65536, kWindow, kLevel);
             const cv::Mat image = mat16();
             cv::Mat result(image.size(), CV_16UC1);
             cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
                 for (int row = rows.start; row < rows.end; ++row) {
                     const unsigned short* in = image.ptr<unsigned short>(row);
                     unsigned short* out = result.ptr<unsigned short>(row);
                     for (int col = 0; col < image.cols; ++col) out[col] = table[in[col]];
                 }
             });
             keep(result);
         },
         7, 2, 8.0 * 65536},
        {"gaussianBlur_5x5_float", [] { keep(IPF::gaussianBlur(imageFloat(), 5, 1.5f)); },
         [] {
             cv::Mat result;
             cv::GaussianBlur(matFloat(), result, cv::Size(5, 5), 1.5, 1.5, cv::BORDER_REPLICATE);
             keep(result);
         },
         8, 4},
        {"gaussianBlur_5x5_8bit", [] { keep(IP8::gaussianBlur(image8(), 5, 1.5f)); },
         [] {
             cv::Mat result;
             cv::GaussianBlur(mat8(), result, cv::Size(5, 5), 1.5, 1.5, cv::BORDER_REPLICATE);
             keep(result);
         },
         8, 1},
        {"meanFilter_3x3_16bit", [] { keep(IP16::applyFilter(image16(), meanFilter)); },
         [] {
             const cv::Mat kernel(3, 3, CV_32FC1, const_cast<float*>(meanFilter.filter()));
             cv::Mat result;
             cv::filter2D(mat16(), result, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             keep(result);
         },
         8, 2},
        {"medianFilter_5_float", [] { keep(IPF::medianFilter(imageFloat(), 5)); },
         [] { keep(cvMedian(matFloat(), 5)); }, 7, 4},
        {"medianFilter_3_16bit", [] { keep(IP16::medianFilter(image16(), 3)); },
         [] { keep(cvMedian(mat16(), 3)); }, 7, 2},
        {"medianFilter_3_8bit", [] { keep(IP8::medianFilter(image8(), 3)); },
         [] { keep(cvMedian(mat8(), 3)); }, 7, 1},
        {"medianFilter_5_8bit", [] { keep(IP8::medianFilter(image8(), 5)); },
         [] { keep(cvMedian(mat8(), 5)); }, 7, 1},
    };
    return list;
}

void runKo(benchmark::State& state, const Job* job) {
    for (auto _ : state) job->ko();
}

void runCv(benchmark::State& state, const Job* job, int threads) {
    cv::setNumThreads(threads);
    for (auto _ : state) job->cv();
    cv::setNumThreads(defaultThreads);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    defaultThreads = cv::getNumThreads();
    for (const Job& job : jobs()) {
        const std::string name = job.name;
        configure(benchmark::RegisterBenchmark(("ko/" + name).c_str(), runKo, &job));
        configure(benchmark::RegisterBenchmark(("opencv_1thread/" + name).c_str(), runCv, &job, 1));
        configure(benchmark::RegisterBenchmark(("opencv_default/" + name).c_str(), runCv, &job,
                                               defaultThreads));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    double bandwidth = kobench::memcpyBandwidth();
    kobench::FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bandwidth = std::max(bandwidth, kobench::memcpyBandwidth());
    kobench::FloorReporter::printFloorHeading(std::to_string(kSide) + " x " + std::to_string(kSide),
                                              bandwidth, 24);
    const double n = static_cast<double>(kSide) * kSide;
    for (const Job& job : jobs()) {
        reporter.printFloorRow(job.name, job.traffic * job.elementBytes * n + job.extra, bandwidth,
                               24);
    }
    std::printf("OpenCV default threads: %d\n", defaultThreads);
    benchmark::Shutdown();
    return 0;
}
