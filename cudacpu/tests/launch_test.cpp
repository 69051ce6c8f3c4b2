// Launch validation and the execution of grids: indices, blocks in parallel, barriers, shared
// memory, atomics, and kernels that fail.
#include "helpers.h"
#include "other_unit.h"

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <numeric>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>

namespace cudacpu::test {
namespace {

// The first thread of the grid says that the grid ran.
__global__ void markRun(int* ran) {
    if ((blockIdx.x | blockIdx.y | blockIdx.z | threadIdx.x | threadIdx.y | threadIdx.z) == 0) {
        *ran = 1;
    }
}

struct Config {
    dim3 grid;
    dim3 block;
    std::size_t shared;
    cudaError_t expected;
};

void PrintTo(const Config& c, std::ostream* os) {
    *os << "grid_" << c.grid.x << "x" << c.grid.y << "x" << c.grid.z << "_block_" << c.block.x
        << "x" << c.block.y << "x" << c.block.z << "_shared_" << c.shared << "_"
        << cudaGetErrorName(c.expected);
}

class LaunchValidation : public RuntimeTest, public ::testing::WithParamInterface<Config> {};

TEST_P(LaunchValidation, IsJudgedAsOnAGpu) {
    const Config& c = GetParam();
    DeviceArray<int> ran(std::vector<int>{0});
    launch<markRun>(c.grid, c.block, c.shared)(ran.get());
    EXPECT_EQ(cudaPeekAtLastError(), c.expected);
    // A refused launch is not run, and is not reported by the synchronisation.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(ran.download()[0], c.expected == cudaSuccess ? 1 : 0);
    EXPECT_EQ(cudaGetLastError(), c.expected);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

constexpr std::size_t k48KiB = 48 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Configurations, LaunchValidation,
    ::testing::Values(Config{dim3(1), dim3(1), 0, cudaSuccess},
                      Config{dim3(0), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1, 0), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1, 1, 0), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(0), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(32, 0), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(4, 4, 0), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(1024), 0, cudaSuccess},
                      Config{dim3(1), dim3(32, 32), 0, cudaSuccess},
                      Config{dim3(1), dim3(1, 1024), 0, cudaSuccess},
                      Config{dim3(1), dim3(1, 1, 64), 0, cudaSuccess},
                      Config{dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(33, 32), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(2048, 1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(70000), dim3(1), 0, cudaSuccess},
                      Config{dim3(2147483648u), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(4294967295u), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1, 65535, 1), dim3(1), 0, cudaSuccess},
                      Config{dim3(1, 1, 65535), dim3(1), 0, cudaSuccess},
                      Config{dim3(2, 65535, 2), dim3(1), 0, cudaSuccess},
                      Config{dim3(1, 65536), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1, 1, 65536), dim3(1), 0, cudaErrorInvalidConfiguration},
                      Config{dim3(1), dim3(1), k48KiB, cudaSuccess},
                      Config{dim3(1), dim3(1), k48KiB + 1, cudaErrorInvalidValue}));

class Launch : public RuntimeTest {};

TEST_F(Launch, ThreadsPerBlockFollowTheDevice) {
    DeviceConfig device = machineDevice();
    device.maxThreadsPerBlock = 512;
    installDevices({device});
    DeviceArray<int> ran(std::vector<int>{0});
    launch<markRun>(1, dim3(32, 32), 0)(ran.get());
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
    launch<markRun>(1, dim3(22, 22), 0)(ran.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(ran.download()[0], 1);
}

TEST_F(Launch, RefusalIsTheLaunchingThreadsError) {
    launch<markRun>(0, 1, 0)(nullptr);
    cudaError_t elsewhere = cudaErrorLaunchFailure;
    std::thread([&] { elsewhere = cudaPeekAtLastError(); }).join();
    EXPECT_EQ(elsewhere, cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
}

// Writes what every thread sees into the slot of its global linear index.
__global__ void recordIndices(uint3* seen, dim3* dims) {
    const unsigned block = (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
    const unsigned thread = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    const unsigned slot = block * blockDim.x * blockDim.y * blockDim.z + thread;
    seen[2 * slot] = threadIdx;
    seen[2 * slot + 1] = blockIdx;
    dims[2 * slot] = blockDim;
    dims[2 * slot + 1] = gridDim;
}

TEST_F(Launch, EveryThreadSeesItsOwnIndices) {
    const dim3 grid(3, 2, 2);
    const dim3 block(5, 3, 2);
    const std::size_t threads = 12 * 30;
    DeviceArray<uint3> seen(2 * threads);
    DeviceArray<dim3> dims(2 * threads);
    launch<recordIndices>(grid, block, 0)(seen.get(), dims.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<uint3> s = seen.download();
    const std::vector<dim3> d = dims.download();
    std::size_t slot = 0;
    for (unsigned bz = 0; bz < 2; ++bz)
        for (unsigned by = 0; by < 2; ++by)
            for (unsigned bx = 0; bx < 3; ++bx)
                for (unsigned tz = 0; tz < 2; ++tz)
                    for (unsigned ty = 0; ty < 3; ++ty)
                        for (unsigned tx = 0; tx < 5; ++tx, ++slot) {
                            const uint3 t = s[2 * slot];
                            const uint3 b = s[2 * slot + 1];
                            ASSERT_TRUE(t.x == tx && t.y == ty && t.z == tz) << slot;
                            ASSERT_TRUE(b.x == bx && b.y == by && b.z == bz) << slot;
                            ASSERT_TRUE(d[2 * slot].x == 5 && d[2 * slot].y == 3 &&
                                        d[2 * slot].z == 2);
                            ASSERT_TRUE(d[2 * slot + 1].x == 3 && d[2 * slot + 1].y == 2 &&
                                        d[2 * slot + 1].z == 2);
                        }
}

// Byte stores between the reads of the indices (the compiler keeps indices in registers across
// them), optionally a barrier, and the same indices read by a function of another source file.
__global__ void indicesAroundByteStores(unsigned char* bytes, unsigned* fromOtherUnit,
                                        bool barrier) {
    const unsigned slot = gridThreadIndex();
    unsigned char* mine = bytes + 6 * slot;
    mine[0] = static_cast<unsigned char>(threadIdx.x);
    mine[1] = static_cast<unsigned char>(threadIdx.y);
    if (barrier) __syncthreads();
    mine[2] = static_cast<unsigned char>(threadIdx.z);
    mine[3] = static_cast<unsigned char>(blockIdx.x);
    mine[4] = static_cast<unsigned char>(blockIdx.y + blockDim.x);
    mine[5] = static_cast<unsigned char>(blockIdx.z + gridDim.y);
    fromOtherUnit[slot] = gridThreadIndex();
}

TEST_F(Launch, IndicesHoldAcrossByteStoresBarriersAndSourceFiles) {
    struct Case {
        dim3 grid;
        dim3 block;
        bool barrier;
    };
    for (const Case& c : {Case{{3, 2, 2}, {5, 3, 2}, false}, Case{{3, 2, 2}, {5, 3, 2}, true},
                          Case{{40, 1, 1}, {64, 1, 1}, false}, Case{{5, 3, 1}, {64, 1, 1}, true},
                          Case{{7, 9, 1}, {32, 32, 1}, false}}) {
        const unsigned perBlock = c.block.x * c.block.y * c.block.z;
        const unsigned threads = c.grid.x * c.grid.y * c.grid.z * perBlock;
        DeviceArray<unsigned char> bytes(6 * threads);
        DeviceArray<unsigned> other(threads);
        launch<indicesAroundByteStores>(c.grid, c.block, 0)(bytes.get(), other.get(), c.barrier);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<unsigned char> b = bytes.download();
        const std::vector<unsigned> o = other.download();
        unsigned slot = 0;
        for (unsigned bz = 0; bz < c.grid.z; ++bz)
            for (unsigned by = 0; by < c.grid.y; ++by)
                for (unsigned bx = 0; bx < c.grid.x; ++bx)
                    for (unsigned tz = 0; tz < c.block.z; ++tz)
                        for (unsigned ty = 0; ty < c.block.y; ++ty)
                            for (unsigned tx = 0; tx < c.block.x; ++tx, ++slot) {
                                const unsigned char* s = &b[6 * slot];
                                const unsigned char expected[6] = {
                                    static_cast<unsigned char>(tx),
                                    static_cast<unsigned char>(ty),
                                    static_cast<unsigned char>(tz),
                                    static_cast<unsigned char>(bx),
                                    static_cast<unsigned char>(by + c.block.x),
                                    static_cast<unsigned char>(bz + c.grid.y)};
                                ASSERT_TRUE(std::equal(s, s + 6, expected)) << slot;
                                ASSERT_EQ(o[slot], slot);
                            }
    }
}

// Arguments are copied at the launch: the kernel sees the values of that moment.
__global__ void storeValue(int* out, int value) { out[threadIdx.x] = value; }

TEST_F(Launch, ArgumentsArePassedByValue) {
    DeviceArray<int> out(4);
    int value = 9;
    launch<storeValue>(1, 4, 0)(out.get(), value);
    EXPECT_EQ(out.download(), std::vector<int>(4, 9));
}

// The block's static shared memory and the threads of a block in lock step at the barriers: a
// block writes its own index into shared memory, waits, and checks that it is still its own.
__global__ void sharedIsPerBlock(int* wrong, int* seen) {
    __shared__ unsigned owner[32];
    owner[threadIdx.x] = blockIdx.x;
    __syncthreads();
    for (unsigned i = 0; i < blockDim.x; ++i) {
        if (owner[i] != blockIdx.x) atomicAdd(wrong, 1);
    }
    __syncthreads();
    owner[(threadIdx.x + 1) % blockDim.x] = blockIdx.x + 1000;
    __syncthreads();
    if (owner[threadIdx.x] != blockIdx.x + 1000) atomicAdd(wrong, 1);
    atomicAdd(seen, 1);
}

TEST_F(Launch, StaticSharedMemoryIsOneCopyPerBlock) {
    DeviceArray<int> counters(std::vector<int>{0, 0});
    launch<sharedIsPerBlock>(4000, 32, 0)(counters.get(), counters.get() + 1);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(counters.download(), (std::vector<int>{0, 4000 * 32}));
}

__global__ void dynamicSharedIsPerBlock(int* wrong) {
    auto* mine = static_cast<unsigned*>(dynamicSharedMemory());
    const unsigned n = blockDim.x * 4;  // four words per thread
    for (unsigned i = threadIdx.x; i < n; i += blockDim.x) mine[i] = blockIdx.x * 7 + i;
    __syncthreads();
    for (unsigned i = 0; i < n; ++i) {
        if (mine[i] != blockIdx.x * 7 + i) atomicAdd(wrong, 1);
    }
}

TEST_F(Launch, DynamicSharedMemoryHasTheLaunchedSize) {
    for (unsigned threads : {1u, 64u, 1024u}) {
        DeviceArray<int> wrong(std::vector<int>{0});
        launch<dynamicSharedIsPerBlock>(300, threads, threads * 16)(wrong.get());
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(wrong.download()[0], 0) << threads;
    }
}

// Blocks run on several workers, each worker one block at a time.
std::mutex gWorkersMutex;
std::set<std::thread::id> gWorkers;
std::atomic<int> gInBlock{0};
std::atomic<int> gMostAtOnce{0};

__global__ void noteWorker() {
    if (threadIdx.x != 0) return;
    const int now = ++gInBlock;
    int most = gMostAtOnce.load();
    while (now > most && !gMostAtOnce.compare_exchange_weak(most, now)) {
    }
    {
        std::lock_guard<std::mutex> lock(gWorkersMutex);
        gWorkers.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --gInBlock;
}

TEST_F(Launch, BlocksRunInParallel) {
    if (tbb::info::default_concurrency() < 2) GTEST_SKIP() << "one worker";
    launch<noteWorker>(200, 8, 0)();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_GT(gWorkers.size(), 1u);
    EXPECT_GT(gMostAtOnce.load(), 1);
    EXPECT_LE(gMostAtOnce.load(), static_cast<int>(gWorkers.size()));
}

// A two-barrier tree sum over the block, in blocks of every size up to 1024 threads.
__global__ void blockSum(const int* in, int* out) {
    __shared__ int partial[1024];
    const unsigned t = threadIdx.x;
    partial[t] = in[blockIdx.x * blockDim.x + t];
    __syncthreads();
    for (unsigned step = 1; step < blockDim.x; step *= 2) {
        const int other = (t % (2 * step) == 0 && t + step < blockDim.x) ? partial[t + step] : 0;
        __syncthreads();
        partial[t] += other;
        __syncthreads();
    }
    if (t == 0) out[blockIdx.x] = partial[0];
}

TEST_F(Launch, BarriersHoldEveryThreadOfTheBlock) {
    for (unsigned threads : {1u, 2u, 7u, 256u, 1000u, 1024u}) {
        const unsigned blocks = 37;
        std::vector<int> in(blocks * threads);
        std::iota(in.begin(), in.end(), 1);
        DeviceArray<int> dIn(in);
        DeviceArray<int> dOut(blocks);
        launch<blockSum>(blocks, threads, 0)(dIn.get(), dOut.get());
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<int> out = dOut.download();
        for (unsigned b = 0; b < blocks; ++b) {
            const long long first = b * threads + 1;
            const long long last = first + threads - 1;
            EXPECT_EQ(out[b], (first + last) * threads / 2) << threads << " threads, block " << b;
        }
    }
}

// Threads that return before a barrier no longer count at it.
__global__ void someReturnEarly(int* out, unsigned keep) {
    __shared__ int value[256];
    const unsigned t = threadIdx.x;
    if (t % keep != 0) return;
    value[t] = static_cast<int>(t);
    __syncthreads();
    out[blockIdx.x * blockDim.x + t] = value[(t + keep) % blockDim.x];
    __syncthreads();
}

TEST_F(Launch, ReturnedThreadsDoNotHoldABarrier) {
    for (unsigned keep : {1u, 2u, 3u}) {
        DeviceArray<int> out(std::vector<int>(3 * 256, -1));
        launch<someReturnEarly>(3, 256, 0)(out.get(), keep);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<int> o = out.download();
        for (unsigned i = 0; i < 3 * 256; ++i) {
            const unsigned t = i % 256;
            const unsigned from = (t + keep) % 256;
            const int expected = t % keep ? -1 : from % keep ? o[i] : static_cast<int>(from);
            EXPECT_EQ(o[i], expected) << keep << " " << i;
        }
    }
}

// Thread 0 leaves before the barrier that every other thread reaches.
__global__ void firstThreadLeaves(int* out) {
    __shared__ int value[64];
    const unsigned t = threadIdx.x;
    if (t == 0) return;
    value[t] = static_cast<int>(t) * 10;
    __syncthreads();
    out[blockIdx.x * 64 + t] = value[t == 63 ? 1 : t + 1];
}

TEST_F(Launch, BarrierAfterThreadZeroReturned) {
    DeviceArray<int> out(std::vector<int>(2 * 64, -1));
    launch<firstThreadLeaves>(2, 64, 0)(out.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> o = out.download();
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(o[b * 64], -1);
        for (int t = 1; t < 64; ++t) EXPECT_EQ(o[b * 64 + t], (t == 63 ? 1 : t + 1) * 10) << t;
    }
}

// Device code has room on its stack, before and after a barrier.
__global__ void bigFrame(int* out) {
    volatile char frame[100 * 1024];
    frame[0] = static_cast<char>(threadIdx.x);
    frame[sizeof frame - 1] = 1;
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = frame[0] + frame[sizeof frame - 1];
}

TEST_F(Launch, ThreadsHaveAHundredKilobytesOfStack) {
    DeviceArray<int> out(2 * 64);
    launch<bigFrame>(2, 64, 0)(out.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> o = out.download();
    for (int i = 0; i < 2 * 64; ++i) EXPECT_EQ(o[static_cast<std::size_t>(i)], i % 64 + 1);
}

// A frame larger than a thread's stack, taken when the other threads of the block have stacks
// of their own: it must fault rather than write into theirs.
__attribute__((noinline)) int useHugeFrame(unsigned t) {
    volatile char frame[400 * 1024];
    frame[0] = static_cast<char>(t);
    frame[sizeof frame - 1] = 1;
    return frame[0] + frame[sizeof frame - 1];
}

__global__ void overflowsAfterABarrier(int* out) {
    __syncthreads();
    out[threadIdx.x] = useHugeFrame(threadIdx.x);
}

TEST(LaunchDeathTest, StackOverflowEndsTheProcess) {
    useThreadsafeDeathTests();
    EXPECT_DEATH(
        {
            DeviceArray<int> out(8);
            launch<overflowsAfterABarrier>(1, 8, 0)(out.get());
            std::fprintf(stderr, "overflow went unseen\n");
            std::exit(0);
        },
        "");
}

// 2-D blocks, half of them with barriers (chosen by the block's index), half without: the
// blocks without run their rows interleaved with their neighbours', the others as fibers.
__global__ void barriersInOddBlocks(const int* in, int* out, int cols) {
    __shared__ int tile[8][8];
    const int x = static_cast<int>(blockIdx.x * 8 + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * 8 + threadIdx.y);
    const int value = in[y * cols + x];
    if (blockIdx.x % 2 == 0) {
        out[y * cols + x] = value + 1;
        return;
    }
    tile[threadIdx.y][threadIdx.x] = value;
    __syncthreads();
    out[y * cols + x] = tile[7 - threadIdx.y][7 - threadIdx.x];
}

void expectMixedGridRunsRight() {
    const int cols = 8 * 37;
    const int rows = 8 * 3;
    std::vector<int> in(static_cast<std::size_t>(rows * cols));
    std::iota(in.begin(), in.end(), 0);
    DeviceArray<int> dIn(in);
    DeviceArray<int> dOut(in.size());
    launch<barriersInOddBlocks>(dim3(37, 3), dim3(8, 8), 0)(dIn.get(), dOut.get(), cols);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> out = dOut.download();
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const int bx = x / 8;
            const int expected = bx % 2 == 0 ? y * cols + x + 1
                                             : (y / 8 * 8 + 7 - y % 8) * cols + bx * 8 + 7 - x % 8;
            ASSERT_EQ(out[static_cast<std::size_t>(y * cols + x)], expected) << x << "," << y;
        }
    }
}

// Many values of every kind live across two barriers (each thread's own, so that a value left
// behind by another thread shows), after threads that returned first.
__global__ void manyLiveValues(double* out, int leaveFirst) {
    const unsigned t = threadIdx.x;
    if (static_cast<int>(t) < leaveFirst) return;
    int i[8];
    double d[8];
    for (int k = 0; k < 8; ++k) {
        i[k] = static_cast<int>(t) * (k + 3);
        d[k] = t * 0.5 + k;
    }
    const long double wide = static_cast<long double>(t) / 3;
    const float f = static_cast<float>(t) * 0.25f;
    __syncthreads();
    double sum = 0;
    for (int k = 0; k < 8; ++k) sum += i[k] * d[k];
    __syncthreads();
    out[blockIdx.x * blockDim.x + t] = sum + static_cast<double>(wide * 3) + f;
}

// The fibers of a worker outlive a launch and then run the threads of another kernel.
TEST_F(Launch, LiveValuesSurviveBarriersInEveryKernel) {
    for (const int leaveFirst : {0, 3, 0, 1}) {
        for (const unsigned threads : {64u, 100u}) {
            const unsigned blocks = 5;
            DeviceArray<double> out(std::vector<double>(blocks * threads, -1));
            launch<manyLiveValues>(blocks, threads, 0)(out.get(), leaveFirst);
            ASSERT_EQ(cudaGetLastError(), cudaSuccess);
            const std::vector<double> o = out.download();
            for (unsigned b = 0; b < blocks; ++b) {
                for (unsigned t = 0; t < threads; ++t) {
                    double expected = -1;
                    if (static_cast<int>(t) >= leaveFirst) {
                        expected = 0;
                        for (int k = 0; k < 8; ++k) {
                            expected += static_cast<int>(t) * (k + 3) * (t * 0.5 + k);
                        }
                        expected += static_cast<double>(static_cast<long double>(t) / 3 * 3) +
                                    static_cast<float>(t) * 0.25f;
                    }
                    ASSERT_EQ(o[b * threads + t], expected) << leaveFirst << " " << t;
                }
            }
        }
        // Another kernel with barriers on the same fibers in between.
        expectMixedGridRunsRight();
    }
}

// A frame of a size known only at run time is reached through the frame pointer, which each
// thread must get back after a barrier (and the threads' frames stay apart).
__global__ void runtimeSizedFrame(int* out, int n) {
    const int t = static_cast<int>(threadIdx.x);
    auto* local =
        static_cast<volatile int*>(__builtin_alloca(sizeof(int) * static_cast<unsigned>(n)));
    for (int k = 0; k < n; ++k) local[k] = t * 1000 + k;
    __syncthreads();
    int sum = 0;
    for (int k = 0; k < n; ++k) sum += local[k];
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = sum + local[n - 1];
}

TEST_F(Launch, FramesBehindTheFramePointerSurviveBarriers) {
    for (const int n : {1, 5, 300}) {
        const unsigned blocks = 3;
        const unsigned threads = 96;
        DeviceArray<int> out(std::vector<int>(blocks * threads, -1));
        launch<runtimeSizedFrame>(blocks, threads, 0)(out.get(), n);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<int> o = out.download();
        for (unsigned i = 0; i < blocks * threads; ++i) {
            const int t = static_cast<int>(i % threads);
            ASSERT_EQ(o[i], t * 1000 * n + n * (n - 1) / 2 + t * 1000 + n - 1) << n << " " << i;
        }
    }
}

TEST_F(Launch, BlocksWithAndWithoutBarriersInOneGrid) { expectMixedGridRunsRight(); }

// One worker runs every block of the grid in turn, so what a block with barriers leaves behind
// in the runner meets the blocks without barriers after it (as on a machine of one core).
TEST_F(Launch, BlocksWithAndWithoutBarriersOnOneWorker) {
    tbb::task_arena(1).execute(expectMixedGridRunsRight);
}

__global__ void failsInARow(int* ran) {
    atomicAdd(ran, 1);
    if (blockIdx.x == 3 && threadIdx.y == 2) throw std::runtime_error("fault");
}

TEST_F(Launch, FailureInAnInterleavedRowFailsTheLaunch) {
    DeviceArray<int> ran(std::vector<int>{0});
    launch<failsInARow>(dim3(20, 2), dim3(32, 4), 0)(ran.get());
    EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
}

// Thread 0 of a 2-D block returns before the barrier that the others reach: the runtime took
// the block for one without barriers, and says so instead of running it wrongly.
__global__ void firstOfTwoDimensionsLeaves(int* out) {
    if (threadIdx.x == 0 && threadIdx.y == 0) return;
    __syncthreads();
    out[threadIdx.y * blockDim.x + threadIdx.x] = 1;
}

TEST(LaunchDeathTest, BarrierAfterAFirstThreadWithoutOneEndsTheProcess) {
    useThreadsafeDeathTests();
    EXPECT_DEATH(
        {
            DeviceArray<int> out(64);
            launch<firstOfTwoDimensionsLeaves>(1, dim3(8, 8), 0)(out.get());
        },
        "__syncthreads\\(\\) reached by a thread whose block's first thread had returned");
}

TEST(LaunchDeathTest, BarrierOutsideAKernelEndsTheProcess) {
    useThreadsafeDeathTests();
    EXPECT_DEATH(__syncthreads(), "__syncthreads\\(\\) called outside a kernel");
}

__global__ void countAll(int* count, float* sum, unsigned long long* big) {
    atomicAdd(count, 1);
    atomicAdd(sum, 0.5f);
    atomicAdd(big, 1ull << 33);
}

TEST_F(Launch, AtomicAddIsAtomicAcrossWorkers) {
    DeviceArray<int> count(std::vector<int>{0});
    DeviceArray<float> sum(std::vector<float>{0});
    DeviceArray<unsigned long long> big(std::vector<unsigned long long>{0});
    launch<countAll>(2000, 128, 0)(count.get(), sum.get(), big.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(count.download()[0], 2000 * 128);
    EXPECT_EQ(sum.download()[0], 2000 * 128 * 0.5f);
    EXPECT_EQ(big.download()[0], 2000ull * 128 * (1ull << 33));
}

// Counts into shared bins (static and dynamic, of every atomic type) and device memory at once,
// and hands out tickets from a shared counter: exact only if every add is atomic for the threads
// that can see its address.
constexpr unsigned kBins = 16;
__global__ void countSharedAndGlobal(unsigned* counts, unsigned long long* big, float* sums,
                                     int* tickets, int* wrong) {
    __shared__ unsigned bins[kBins];
    __shared__ unsigned long long bigBins[kBins];
    __shared__ float sumBins[kBins];
    __shared__ int next;
    auto* negative = static_cast<int*>(dynamicSharedMemory());
    const unsigned t = threadIdx.x;
    if (t < kBins) {
        bins[t] = 0;
        bigBins[t] = 0;
        sumBins[t] = 0;
        negative[t] = 0;
    }
    if (t == 0) next = 0;
    __syncthreads();
    const unsigned bin = (t * 7 + blockIdx.x) % kBins;
    atomicAdd(&bins[bin], 1u);
    atomicAdd(&bigBins[bin], 1ull << 33);
    atomicAdd(&sumBins[bin], 0.25f);
    atomicAdd(&negative[bin], -1);
    atomicAdd(&counts[bin], 1u);
    atomicAdd(&tickets[blockIdx.x * blockDim.x + static_cast<unsigned>(atomicAdd(&next, 1))], 1);
    if (cudacpuBlockPrivate(counts) || cudacpuBlockPrivate(tickets)) atomicAdd(wrong, 1);
#if defined(__x86_64__) && defined(__GLIBC__)
    if (!cudacpuBlockPrivate(&bins[bin]) || !cudacpuBlockPrivate(&negative[bin])) {
        atomicAdd(wrong, 1);
    }
#endif
    __syncthreads();
    if (t < kBins) {
        atomicAdd(&counts[kBins + t], bins[t]);
        atomicAdd(&big[t], bigBins[t]);
        atomicAdd(&sums[t], sumBins[t]);
        if (negative[t] != -static_cast<int>(bins[t])) atomicAdd(wrong, 1);
    }
}

TEST_F(Launch, AtomicsOnSharedAndDeviceMemoryCountExactly) {
    const unsigned blocks = 500;
    const unsigned threads = 256;
    DeviceArray<unsigned> counts(std::vector<unsigned>(2 * kBins, 0));
    DeviceArray<unsigned long long> big(std::vector<unsigned long long>(kBins, 0));
    DeviceArray<float> sums(std::vector<float>(kBins, 0));
    DeviceArray<int> tickets(std::vector<int>(blocks * threads, 0));
    DeviceArray<int> wrong(std::vector<int>{0});
    launch<countSharedAndGlobal>(blocks, threads, kBins * sizeof(int))(
        counts.get(), big.get(), sums.get(), tickets.get(), wrong.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<unsigned> expected(kBins, 0);
    for (unsigned b = 0; b < blocks; ++b) {
        for (unsigned t = 0; t < threads; ++t) ++expected[(t * 7 + b) % kBins];
    }
    const std::vector<unsigned> c = counts.download();
    const std::vector<unsigned long long> g = big.download();
    const std::vector<float> f = sums.download();
    for (unsigned i = 0; i < kBins; ++i) {
        EXPECT_EQ(c[i], expected[i]) << i;
        EXPECT_EQ(c[kBins + i], expected[i]) << i;
        EXPECT_EQ(g[i], expected[i] * (1ull << 33)) << i;
        EXPECT_EQ(f[i], static_cast<float>(expected[i]) * 0.25f) << i;
    }
    const std::vector<int> tk = tickets.download();
    EXPECT_EQ(std::count(tk.begin(), tk.end(), 1), static_cast<long>(tk.size()));
    EXPECT_EQ(wrong.download()[0], 0);
}

__global__ void throwsIn(int block, bool afterBarrier, int* ran) {
    if (afterBarrier) __syncthreads();
    atomicAdd(ran, 1);
    if (static_cast<int>(blockIdx.x) == block && threadIdx.x == 3) {
        if (afterBarrier) throw std::bad_alloc();
        __trap();
    }
}

TEST_F(Launch, FailingKernelIsReportedByTheNextSynchronisation) {
    for (bool afterBarrier : {false, true}) {
        DeviceArray<int> ran(std::vector<int>{0});
        launch<throwsIn>(64, 32, 0)(5, afterBarrier, ran.get());
        // Like a GPU, the launch itself went well; the failure shows when the host waits.
        EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        EXPECT_GT(ran.download()[0], 0);
        // The device works on afterwards.
        launch<throwsIn>(2, 32, 0)(-1, afterBarrier, ran.get());
        EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    }
}

TEST_F(Launch, FailingKernelShowsAtTheNextCopy) {
    DeviceArray<int> ran(std::vector<int>{0});
    launch<throwsIn>(8, 32, 0)(1, false, ran.get());
    int host = 0;
    EXPECT_EQ(cudaMemcpy(&host, ran.get(), sizeof host, cudaMemcpyDeviceToHost),
              cudaErrorLaunchFailure);
    EXPECT_EQ(cudaMemcpy(&host, ran.get(), sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
    (void)cudaGetLastError();
}

__global__ void launchesAnother(cudaError_t* result) {
    launch<markRun>(1, 1, 0)(nullptr);
    *result = cudaGetLastError();
}

TEST_F(Launch, KernelsCannotLaunchKernels) {
    DeviceArray<cudaError_t> result(1);
    launch<launchesAnother>(1, 1, 0)(result.get());
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(result.download()[0], cudaErrorNotSupported);
}

// Per-thread working arrays from the device heap, as the median filters take them.
__global__ void heapWork(int* results, int words) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    auto* scratch = static_cast<int*>(deviceMalloc(static_cast<std::size_t>(words) * sizeof(int)));
    if (scratch == nullptr) {
        results[i] = -1;
        return;
    }
    for (int w = 0; w < words; ++w) scratch[w] = w;
    __syncthreads();
    results[i] = scratch[words - 1];
    deviceFree(scratch);
}

TEST_F(Launch, DeviceHeapHandsOutWhatItHas) {
    DeviceConfig device = machineDevice();
    device.mallocHeapSize = 64 * 100 * sizeof(int);
    installDevices({device});
    DeviceArray<int> results(64 * 50);
    // One block of 64 threads holds its arrays together at the barrier: 64 arrays of 100 fit.
    launch<heapWork>(1, 64, 0)(results.get(), 100);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> r = results.download();
    EXPECT_EQ(std::count(r.begin(), r.begin() + 64, 99), 64);
    EXPECT_EQ(heapBytes(0), 0u);
    // Arrays of 101 words: the last thread of the block finds the heap exhausted.
    launch<heapWork>(1, 64, 0)(results.get(), 101);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    r = results.download();
    EXPECT_EQ(std::count(r.begin(), r.begin() + 64, 100), 63);
    EXPECT_EQ(r[63], -1);
    EXPECT_EQ(heapBytes(0), 0u);
}

// Keeps its array: the heap's accounting after the launch must be exactly what is still held.
__global__ void heapKeeps(int** kept, int words) {
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    kept[i] = static_cast<int*>(deviceMalloc(static_cast<std::size_t>(words) * sizeof(int)));
}

// Workers set heap budget aside while a launch runs; none of it may outlive the launch.
TEST_F(Launch, DeviceHeapAccountsExactlyAfterManyBlocks) {
    DeviceArray<int> results(256 * 64);
    launch<heapWork>(256, 64, 0)(results.get(), 9);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<int> r = results.download();
    EXPECT_EQ(std::count(r.begin(), r.end(), 8), 256 * 64);
    EXPECT_EQ(heapBytes(0), 0u);

    DeviceArray<int*> kept(256 * 4);
    launch<heapKeeps>(256, 4, 0)(kept.get(), 3);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(heapBytes(0), 256u * 4 * 3 * sizeof(int));
    for (int* p : kept.download()) deviceFree(p);
    EXPECT_EQ(heapBytes(0), 0u);
}

TEST_F(Launch, DeviceHeapOutsideKernelsUsesTheCurrentDevice) {
    DeviceConfig tiny = machineDevice();
    tiny.mallocHeapSize = 100;
    installDevices({machineDevice(), tiny});
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    EXPECT_EQ(deviceMalloc(101), nullptr);
    void* p = deviceMalloc(100);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(heapBytes(1), 100u);
    deviceFree(p);
    deviceFree(nullptr);
    EXPECT_EQ(heapBytes(1), 0u);
}

__global__ void printsLine(int value) {
    if (threadIdx.x == 1)
        std::printf("thread %u of block %u says %d\n", threadIdx.x, blockIdx.x, value);
    __syncthreads();
    if (threadIdx.x == 0) std::printf("block %u done\n", blockIdx.x);
}

TEST_F(Launch, PrintfWorksInKernels) {
    ::testing::internal::CaptureStdout();
    launch<printsLine>(1, 4, 0)(42);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "thread 1 of block 0 says 42\nblock 0 done\n");
}

// Several host threads launch barrier kernels at once, each on its own arrays.
TEST_F(Launch, ConcurrentLaunchesFromSeveralHostThreads) {
    std::vector<std::thread> hosts;
    std::atomic<int> failures{0};
    for (int h = 0; h < 4; ++h) {
        hosts.emplace_back([&failures, h] {
            const unsigned threads = 128;
            const unsigned blocks = 50;
            std::vector<int> in(blocks * threads, h + 1);
            DeviceArray<int> dIn(in);
            DeviceArray<int> dOut(blocks);
            for (int round = 0; round < 10; ++round) {
                launch<blockSum>(blocks, threads, 0)(dIn.get(), dOut.get());
                if (cudaGetLastError() != cudaSuccess) ++failures;
                for (int v : dOut.download()) {
                    if (v != static_cast<int>(threads) * (h + 1)) ++failures;
                }
            }
        });
    }
    for (auto& t : hosts) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace cudacpu::test
