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

// Each failed event call is the thread's last error until it is read, and reading it clears it,
// so that the next launch is judged on its own.
TEST_F(Events, FailedCallsAreTheLastErrorUntilRead) {
    cudaEvent_t live = nullptr;
    cudaEvent_t unrecorded = nullptr;
    ASSERT_EQ(cudaEventCreate(&live), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&unrecorded), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(live), cudaSuccess);
    cudaEvent_t destroyed = nullptr;
    ASSERT_EQ(cudaEventCreate(&destroyed), cudaSuccess);
    ASSERT_EQ(cudaEventDestroy(destroyed), cudaSuccess);
    float ms = 0;
    const struct {
        const char* call;
        cudaError_t (*run)(cudaEvent_t, cudaEvent_t, cudaEvent_t, float*);
        cudaError_t expected;
    } failures[] = {
        {"elapsed time of an unrecorded event",
         [](cudaEvent_t l, cudaEvent_t u, cudaEvent_t, float* m) {
             return cudaEventElapsedTime(m, l, u);
         },
         cudaErrorInvalidResourceHandle},
        {"elapsed time into null",
         [](cudaEvent_t l, cudaEvent_t, cudaEvent_t, float*) {
             return cudaEventElapsedTime(nullptr, l, l);
         },
         cudaErrorInvalidValue},
        {"record of a destroyed event",
         [](cudaEvent_t, cudaEvent_t, cudaEvent_t d, float*) { return cudaEventRecord(d); },
         cudaErrorInvalidResourceHandle},
        {"synchronisation of a destroyed event",
         [](cudaEvent_t, cudaEvent_t, cudaEvent_t d, float*) { return cudaEventSynchronize(d); },
         cudaErrorInvalidResourceHandle},
        {"destruction of a destroyed event",
         [](cudaEvent_t, cudaEvent_t, cudaEvent_t d, float*) { return cudaEventDestroy(d); },
         cudaErrorInvalidResourceHandle},
        {"creation into null",
         [](cudaEvent_t, cudaEvent_t, cudaEvent_t, float*) { return cudaEventCreate(nullptr); },
         cudaErrorInvalidValue},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(f.run(live, unrecorded, destroyed, &ms), f.expected) << f.call;
        // Successful calls in between leave it standing.
        EXPECT_EQ(cudaEventRecord(live), cudaSuccess);
        EXPECT_EQ(cudaPeekAtLastError(), f.expected) << f.call;
        EXPECT_EQ(cudaGetLastError(), f.expected) << f.call;
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << f.call;
    }
    EXPECT_EQ(cudaEventDestroy(live), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(unrecorded), cudaSuccess);
}

}  // namespace
}  // namespace cudacpu::test
