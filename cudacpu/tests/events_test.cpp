#include "helpers.h"

#include <chrono>
#include <thread>

namespace cudacpu::test {
namespace {

class Events : public RuntimeTest {};

TEST_F(Events, ElapsedTimeFollowsTheMonotonicClock) {
    cudaEvent_t start = nullptr;
    cudaEvent_t stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(cudaEventRecord(start), cudaSuccess);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(cudaEventRecord(stop, nullptr), cudaSuccess);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
    float ms = -1;
    ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
    EXPECT_GE(ms, 15.0f);
    const float measured = std::chrono::duration<float, std::milli>(after - before).count();
    EXPECT_LE(ms, measured + 0.01f);
    ASSERT_EQ(cudaEventElapsedTime(&ms, stop, start), cudaSuccess);
    EXPECT_LE(ms, -15.0f);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
}

TEST_F(Events, UnrecordedOrDestroyedEventsCannotBeMeasured) {
    cudaEvent_t a = nullptr;
    cudaEvent_t b = nullptr;
    ASSERT_EQ(cudaEventCreate(&a), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&b), cudaSuccess);
    float ms = 1;
    EXPECT_EQ(cudaEventElapsedTime(&ms, a, b), cudaErrorInvalidResourceHandle);
    ASSERT_EQ(cudaEventRecord(a), cudaSuccess);
    EXPECT_EQ(cudaEventElapsedTime(&ms, a, b), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventSynchronize(b), cudaSuccess);  // nothing recorded: nothing to wait for
    EXPECT_EQ(cudaEventElapsedTime(nullptr, a, a), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventDestroy(b), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(b), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventRecord(b), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventSynchronize(b), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventElapsedTime(&ms, a, b), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(nullptr), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventCreate(nullptr), cudaErrorInvalidValue);
    EXPECT_EQ(cudaEventRecord(a, reinterpret_cast<cudaStream_t>(0x10)),
              cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventDestroy(a), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
}

}  // namespace
}  // namespace cudacpu::test
