// What the operations with their own kernels share: the device they select and leave current,
// the launch geometry of the device, the CUDA error report, and no device work without elements.
// The devices are cudacpu's virtual ones, installed per test.
#include "cpu_test_support.h"

#include <cudacpu/devices.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace ko::test {
namespace {

constexpr std::size_t kGiB = std::size_t{1} << 30;

cudacpu::DeviceConfig device(std::size_t memory, int threadsPerBlock = 1024,
                             int multiprocessors = 4) {
    cudacpu::DeviceConfig config = cudacpu::machineDevice();
    config.totalGlobalMem = memory;
    config.maxThreadsPerBlock = threadsPerBlock;
    config.multiProcessorCount = multiprocessors;
    return config;
}

class FrameTest : public ::testing::Test {
  protected:
    void TearDown() override { cudacpu::installMachineDevice(); }
};

int currentDevice() {
    int current = -1;
    EXPECT_EQ(cudaGetDevice(&current), cudaSuccess);
    return current;
}

// A three-channel image larger than one block of either device below, not a multiple of 22 or 32
// in either direction.
Image<int> counting(int width, int height, int channels) {
    Image<int> image(width, height, channels);
    for (int i = 0; i < image.size(); ++i) image[i] = i;
    return image;
}

// 512 threads per block give blocks of 22 x 22 (484 threads) and grid-stride blocks of 22; one
// multiprocessor gives a grid-stride grid of 32 blocks, far fewer threads than elements.
TEST_F(FrameTest, LaunchGeometryFollowsTheDevice) {
    for (int threads : {1024, 512}) {
        SCOPED_TRACE(threads);
        cudacpu::installDevices({device(kGiB, threads, 1)});
        const Image<int> image = counting(101, 53, 3);
        const Image<int> sums = IP<int>::sum(image, image);
        const Image<int> differences = IP<int>::subtract(image, sums);
        const Image<int> lowered = IP<int>::subtract(image, 1);
        const Image<int> halves = IP<int>::divide(image, 2);
        const Image<int> levelled = IP<int>::windowLevel(image, 0, 1000);
        int wrong = 0;
        for (int i = 0; i < image.size(); ++i) {
            wrong += sums.at(i) != 2 * i;
            wrong += differences.at(i) != i;
            wrong += lowered.at(i) != i - 1;
            wrong += halves.at(i) != i / 2;
            wrong += levelled.at(i) != (i < 1000 ? 0 : 65535);
        }
        EXPECT_EQ(wrong, 0);
    }
}

using Operation = std::function<void()>;

struct Named {
    const char* name;
    Operation run;
};

std::vector<Named> ownKernelOperations(int width, int height, int channels) {
    const Image<float> image(width, height, channels);
    return {
        {"sum", [image] { IP<float>::sum(image, image); }},
        {"subtract", [image] { IP<float>::subtract(image, image); }},
        {"subtractScalar", [image] { IP<float>::subtract(image, 1.0f); }},
        {"divide", [image] { IP<float>::divide(image, 2.0f); }},
        {"windowLevel", [image] { IP<float>::windowLevel(image, 1, 1); }},
    };
}

// The device with the most memory is chosen and stays current on the calling thread only; a
// fresh thread still starts on device 0.
TEST_F(FrameTest, SelectedDeviceBecomesTheThreadsCurrentDevice) {
    for (const Named& op : ownKernelOperations(8, 8, 1)) {
        SCOPED_TRACE(op.name);
        cudacpu::installDevices({device(4 * kGiB), device(8 * kGiB), device(8 * kGiB)});
        ASSERT_EQ(currentDevice(), 0);
        op.run();
        EXPECT_EQ(currentDevice(), 1);
        int elsewhere = -1;
        std::thread([&] { cudaGetDevice(&elsewhere); }).join();
        EXPECT_EQ(elsewhere, 0);
    }
}

// Device 0 is too small for any of the buffers: the operations work only because every buffer
// is made after the selected device has been set.
TEST_F(FrameTest, BuffersAreMadeOnTheSelectedDevice) {
    for (const Named& op : ownKernelOperations(64, 64, 3)) {
        SCOPED_TRACE(op.name);
        cudacpu::installDevices({device(1024), device(kGiB)});
        op.run();
        EXPECT_EQ(cudacpu::allocatedBytes(0), 0u);
        EXPECT_EQ(cudacpu::allocatedBytes(1), 0u);  // all released
    }
}

// Without elements the operations return at once, those through koGpu too: no device is
// selected (several devices would be compared), nothing is allocated and no refused launch is
// left pending.
TEST_F(FrameTest, ImagesWithoutElementsDoNoDeviceWork) {
    struct Shape {
        int width, height, channels;
    };
    for (const Shape& shape : {Shape{0, 0, 0}, Shape{5, 0, 1}, Shape{0, 4, 3}, Shape{3, 2, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << shape.width << " x " << shape.height << " x " << shape.channels);
        cudacpu::installDevices({device(kGiB), device(2 * kGiB)});
        const Image<unsigned short> empty(shape.width, shape.height, shape.channels);
        const std::vector<Image<unsigned short>> results = {
            IP<unsigned short>::sum(empty, empty),
            IP<unsigned short>::subtract(empty, empty),
            IP<unsigned short>::subtract(empty, 3),
            IP<unsigned short>::divide(empty, 3),
            IP<unsigned short>::windowLevel(empty, 10, 5),
            IP<unsigned short>::applyFilter(empty, MeanFilter(3)),
            IP<unsigned short>::gaussianBlur(empty, 5, 1.0f),
            IP<unsigned short>::medianFilter(empty, 3),
            IP<unsigned short>::compressImage(empty),
        };
        for (const Image<unsigned short>& result : results) {
            EXPECT_EQ(result.width(), shape.width);
            EXPECT_EQ(result.height(), shape.height);
            EXPECT_EQ(result.channels(), shape.channels);
            EXPECT_EQ(result.size(), 0);
        }
        EXPECT_EQ(IP<unsigned short>::sum(empty), 0u);
        EXPECT_TRUE(std::isnan(IP<unsigned short>::mean(empty)));
        EXPECT_EQ(cudacpu::propertyQueries(), 0u);
        EXPECT_EQ(currentDevice(), 0);
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    }
}

// The fatal report of a failed check: the module's file and the check's line, then the error's
// name, its description and the call's text.
struct Report {
    Named operation;
    int line;
};

void PrintTo(const Report& r, std::ostream* os) { *os << r.operation.name; }

class CudaErrorReport : public FrameTest, public ::testing::WithParamInterface<Report> {};

TEST_P(CudaErrorReport, FailedDeviceSelectionNamesTheModuleAndTheLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "CUDA error at: koImaging/src/imageutilsgpu.cu:" + std::to_string(GetParam().line) +
        "\ncudaErrorNoDevice no CUDA-capable device is detected "
        "cudaSetDevice\\(device\\)\n";
    EXPECT_EXIT(
        {
            cudacpu::installDriverFailure(cudaErrorNoDevice);
            GetParam().operation.run();
        },
        ::testing::ExitedWithCode(1), expected);
}

std::vector<Report> reports() {
    const std::vector<Named> ops = ownKernelOperations(4, 4, 1);
    return {{ops[0], 388}, {ops[1], 432}, {ops[2], 511}, {ops[3], 473}, {ops[4], 755}};
}

INSTANTIATE_TEST_SUITE_P(Operations, CudaErrorReport, ::testing::ValuesIn(reports()),
                         [](const auto& info) { return std::string(info.param.operation.name); });

// subtract with a scalar checks for an error left by an earlier call before it launches.
TEST_F(FrameTest, ScalarSubtractReportsAnEarlierPendingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)cudaSetDevice(7);
            IP<unsigned char>::subtract(Image<unsigned char>(2, 2, 1), 1);
        },
        ::testing::ExitedWithCode(1),
        "CUDA error at: koImaging/src/imageutilsgpu.cu:520\n"
        "cudaErrorInvalidDevice invalid device ordinal cudaGetLastError\\(\\)\n");
}

// A selected device too small for the image: the buffer's own report ends the process.
TEST_F(FrameTest, DeviceMemoryExhaustionIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cudacpu::installDevices({device(1024)});
            IP<float>::sum(Image<float>(32, 32, 1), Image<float>(32, 32, 1));
        },
        ::testing::ExitedWithCode(1),
        "CUDA error at: koGpu/src/gpubuffer.cu:54\n"
        "cudaErrorMemoryAllocation out of memory cudaAlloc\\(_data, size\\)\n");
}

}  // namespace
}  // namespace ko::test
