#include "devices.h"

#include <koGpu/gpualgorithms.h>
#include <koGpu/gputimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <type_traits>
#include <vector>

namespace ko {
namespace {

static_assert(!std::is_copy_constructible_v<GpuTimer>);
static_assert(!std::is_copy_assignable_v<GpuTimer>);

TEST(GpuTimer, MeasuresTheTimeBetweenStartAndStop) {
    GpuTimer timer;
    timer.startTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.stopTimer();
    const float ms = timer.elapsed();
    EXPECT_GE(ms, 19.0f);
    EXPECT_LT(ms, 2000.0f);
}

TEST(GpuTimer, RestartingReplacesTheEarlierRecord) {
    GpuTimer timer;
    timer.startTimer();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    timer.startTimer();
    timer.stopTimer();
    EXPECT_GE(timer.elapsed(), 0.0f);
    EXPECT_LT(timer.elapsed(), 25.0f);
}

TEST(GpuTimer, ElapsedIsZeroWhenNothingWasMeasured) {
    GpuTimer timer;
    EXPECT_EQ(timer.elapsed(), 0.0f);
    timer.startTimer();
    EXPECT_EQ(timer.elapsed(), 0.0f);
}

// What the timer could not measure is handled there: the next algorithm's checks find no error.
TEST(GpuTimer, UnmeasuredTimeLeavesNoErrorBehind) {
    GpuTimer timer;
    EXPECT_EQ(timer.elapsed(), 0.0f);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    const std::vector<float> src(16, 2.0f);
    std::vector<float> dst(16, 0.0f);
    const float weight = 3.0f;
    GpuAlgorithms<float>::convolve2D(src.data(), dst.data(), 4, 4, &weight, 1);
    EXPECT_EQ(dst, std::vector<float>(16, 6.0f));
}

class GpuTimerDeathTest : public test::DevicesTest {
  protected:
    void SetUp() override { test::useThreadsafeDeathTests(); }
};

TEST_F(GpuTimerDeathTest, EventCreationWithoutDeviceReportsLine8) {
    EXPECT_EXIT(
        {
            cudacpu::installDevices({});
            GpuTimer timer;
        },
        ::testing::ExitedWithCode(1),
        ::testing::StrEq("CUDA error at: koGpu/src/gputimer.cu:8\n"
                         "cudaErrorNoDevice no CUDA-capable device is detected "
                         "cudaEventCreate(&_start)\n"));
}

}  // namespace
}  // namespace ko
