#include "helpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>

namespace cudacpu::test {
namespace {

class Memory : public RuntimeTest {};

TEST_F(Memory, AllocationsAreAccountedAgainstTheDevice) {
    installDevices({deviceWithMemory(1 << 20), deviceWithMemory(1 << 16)});
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 600 << 10), cudaSuccess);
    EXPECT_EQ(allocatedBytes(0), std::size_t{600} << 10);
    EXPECT_EQ(cudaMalloc(&b, 500 << 10), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaMalloc(&b, 400 << 10), cudaSuccess);
    EXPECT_EQ(uintptr_t(a) % 256, 0u);
    EXPECT_EQ(uintptr_t(b) % 256, 0u);

    // The other device has its own, smaller memory.
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    void* c = nullptr;
    EXPECT_EQ(cudaMalloc(&c, 1 << 17), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaMalloc(&c, 1 << 15), cudaSuccess);
    EXPECT_EQ(allocatedBytes(1), std::size_t{1} << 15);

    EXPECT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaFree(b), cudaSuccess);
    EXPECT_EQ(cudaFree(c), cudaSuccess);
    EXPECT_EQ(allocatedBytes(0), 0u);
    EXPECT_EQ(allocatedBytes(1), 0u);
}

TEST_F(Memory, ImpossibleSizesFailCleanly) {
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, SIZE_MAX), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMalloc(&p, SIZE_MAX - 255), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaMalloc(nullptr, 16), cudaErrorInvalidValue);
    EXPECT_EQ(allocatedBytes(0), 0u);
}

TEST_F(Memory, ZeroBytesSucceedEverywhere) {
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(cudaMemset(nullptr, 3, 0), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Memory, FreeOfMemoryItDidNotHandOutFails) {
    int host = 0;
    EXPECT_EQ(cudaFree(&host), cudaErrorInvalidValue);
    char* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 64), cudaSuccess);
    EXPECT_EQ(cudaFree(p + 16), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
}

TEST_F(Memory, MemoryOfAnEarlierDeviceListCanStillBeFreed) {
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 1024), cudaSuccess);
    installDevices({deviceWithMemory(4096)});
    EXPECT_EQ(cudaFree(p), cudaSuccess);
}

TEST_F(Memory, MemsetSetsBytes) {
    DeviceArray<std::uint32_t> d(5);
    ASSERT_EQ(cudaMemset(d.get(), 0x1234, 5 * sizeof(std::uint32_t)), cudaSuccess);
    EXPECT_EQ(d.download(), std::vector<std::uint32_t>(5, 0x34343434u));
    ASSERT_EQ(cudaMemset(d.get() + 1, 0, 2 * sizeof(std::uint32_t)), cudaSuccess);
    EXPECT_EQ(d.download(),
              (std::vector<std::uint32_t>{0x34343434u, 0, 0, 0x34343434u, 0x34343434u}));
}

TEST_F(Memory, CopiesInEveryDirection) {
    std::vector<int> host(100);
    std::iota(host.begin(), host.end(), -50);
    DeviceArray<int> a(host);
    DeviceArray<int> b(100);
    ASSERT_EQ(cudaMemcpy(b.get(), a.get(), 100 * sizeof(int), cudaMemcpyDeviceToDevice),
              cudaSuccess);
    EXPECT_EQ(b.download(), host);
    std::vector<int> out(100);
    ASSERT_EQ(cudaMemcpy(out.data(), b.get(), 100 * sizeof(int), cudaMemcpyDefault), cudaSuccess);
    EXPECT_EQ(out, host);
    std::vector<int> copy(100);
    ASSERT_EQ(cudaMemcpy(copy.data(), out.data(), 100 * sizeof(int), cudaMemcpyHostToHost),
              cudaSuccess);
    EXPECT_EQ(copy, host);
}

TEST_F(Memory, CopiesAreCheckedAgainstTheAllocation) {
    std::vector<char> host(64);
    DeviceArray<char> d(32);
    EXPECT_EQ(cudaMemcpy(d.get(), host.data(), 33, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d.get() + 16, host.data(), 16, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(host.data(), d.get() + 1, 32, cudaMemcpyDeviceToHost),
              cudaErrorInvalidValue);
    // A host pointer where the direction says device.
    EXPECT_EQ(cudaMemcpy(host.data(), host.data() + 32, 8, cudaMemcpyHostToDevice),
              cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d.get(), nullptr, 8, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(d.get(), host.data(), 8, static_cast<cudaMemcpyKind>(9)),
              cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemset(d.get() + 8, 0, 25), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(host.data(), 0, 8), cudaErrorInvalidValue);
}

TEST_F(Memory, LargeCopiesAndFillsAreComplete) {
    // Large enough to be split across the workers, with a tail that is no whole chunk.
    const std::size_t n = (std::size_t{48} << 20) + 12345;
    std::vector<unsigned char> host(n);
    for (std::size_t i = 0; i < n; ++i) host[i] = static_cast<unsigned char>(i * 131 + (i >> 16));
    DeviceArray<unsigned char> d(host);
    EXPECT_EQ(d.download(), host);
    ASSERT_EQ(cudaMemset(d.get() + 1, 7, n - 2), cudaSuccess);
    const std::vector<unsigned char> filled = d.download();
    EXPECT_EQ(filled.front(), host.front());
    EXPECT_EQ(filled.back(), host.back());
    EXPECT_EQ(std::count(filled.begin(), filled.end(), 7),
              static_cast<long>(n - 2) + (host.front() == 7) + (host.back() == 7));
}

// Freed memory is kept for the next allocation of its size, and the program never sees it:
// neither the accounting nor what cudaMemGetInfo reports counts it.
TEST_F(Memory, FreedMemoryIsReusedWithoutShowing) {
    installDevices({deviceWithMemory(4 << 20)});
    std::size_t free = 0;
    std::size_t total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(total, std::size_t{4} << 20);
    EXPECT_EQ(free, total);
    void* a = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 600 << 10), cudaSuccess);
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(free, total - (600 << 10));
    ASSERT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(allocatedBytes(0), 0u);
    EXPECT_GT(pooledBytes(0), 0u);
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(free, total);
    void* b = nullptr;
    ASSERT_EQ(cudaMalloc(&b, 600 << 10), cudaSuccess);
    EXPECT_EQ(b, a);
    EXPECT_EQ(pooledBytes(0), 0u);
    ASSERT_EQ(cudaFree(b), cudaSuccess);
    // The pooled bytes do not stand in the way of an allocation of the whole device.
    void* whole = nullptr;
    ASSERT_EQ(cudaMalloc(&whole, 4 << 20), cudaSuccess);
    EXPECT_EQ(allocatedBytes(0), std::size_t{4} << 20);
    ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
    EXPECT_EQ(free, 0u);
    void* more = nullptr;
    EXPECT_EQ(cudaMalloc(&more, 1), cudaErrorMemoryAllocation);
    ASSERT_EQ(cudaFree(whole), cudaSuccess);
    EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);
    (void)cudaGetLastError();
}

// Copies and fills into a reused block are checked against the size asked for, not the block's.
TEST_F(Memory, ReusedMemoryHasTheSizeAskedFor) {
    char* a = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 1000), cudaSuccess);
    ASSERT_EQ(cudaFree(a), cudaSuccess);
    char* b = nullptr;
    ASSERT_EQ(cudaMalloc(&b, 900), cudaSuccess);
    std::vector<char> host(1000);
    EXPECT_EQ(cudaMemcpy(b, host.data(), 900, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(b, host.data(), 901, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(b + 899, 0, 2), cudaErrorInvalidValue);
    EXPECT_EQ(allocatedBytes(0), 900u);
    ASSERT_EQ(cudaFree(b), cudaSuccess);
    (void)cudaGetLastError();
}

// Fills that the runtime puts off: whatever the order of fills, copies and launches, the bytes
// are those of doing each call at once.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kUnit = kBlock / 16;

struct Step {
    char op;  // 'f' fill, 'u' upload, 'd' download and compare
    std::size_t offset;
    std::size_t bytes;
    int value;
};

struct FillCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class DeferredFill : public RuntimeTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(DeferredFill, GivesTheBytesOfFillingAtOnce) {
    std::vector<unsigned char> expected(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) expected[i] = static_cast<unsigned char>(i * 7 + 3);
    DeviceArray<unsigned char> d(expected);
    auto* p = d.get();
    int step = 0;
    for (const Step& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        if (s.op == 'f') {
            ASSERT_EQ(cudaMemset(p + s.offset, s.value, s.bytes), cudaSuccess);
            std::fill_n(expected.begin() + static_cast<long>(s.offset), s.bytes,
                        static_cast<unsigned char>(s.value));
        } else if (s.op == 'u') {
            std::vector<unsigned char> host(s.bytes);
            for (std::size_t i = 0; i < s.bytes; ++i) {
                host[i] = static_cast<unsigned char>(i * 13 + static_cast<std::size_t>(s.value));
            }
            ASSERT_EQ(cudaMemcpy(p + s.offset, host.data(), s.bytes, cudaMemcpyHostToDevice),
                      cudaSuccess);
            std::copy(host.begin(), host.end(), expected.begin() + static_cast<long>(s.offset));
        } else {
            std::vector<unsigned char> host(s.bytes);
            ASSERT_EQ(cudaMemcpy(host.data(), p + s.offset, s.bytes, cudaMemcpyDeviceToHost),
                      cudaSuccess);
            ASSERT_TRUE(std::equal(host.begin(), host.end(),
                                   expected.begin() + static_cast<long>(s.offset)));
        }
    }
    EXPECT_EQ(d.download(), expected);
    EXPECT_EQ(deferredFillBytes(), 0u);
}

constexpr std::size_t U = kUnit;

INSTANTIATE_TEST_SUITE_P(
    Memory, DeferredFill,
    ::testing::Values(
        FillCase{"whole_then_overwritten_whole", {{'f', 0, kBlock, 7}, {'u', 0, kBlock, 1}}},
        FillCase{"front_overwritten", {{'f', 0, kBlock, 7}, {'u', 0, 4 * U + 5, 1}}},
        FillCase{"back_overwritten", {{'f', 0, kBlock, 7}, {'u', 12 * U - 3, 4 * U + 3, 1}}},
        FillCase{"middle_overwritten", {{'f', 0, kBlock, 7}, {'u', 6 * U + 1, 3 * U, 1}}},
        FillCase{"overwritten_beyond_both_ends", {{'f', 4 * U, 8 * U, 7}, {'u', 2 * U, 12 * U, 1}}},
        FillCase{"read_in_parts",
                 {{'f', 2 * U, 12 * U, 0x1ff},
                  {'d', 5 * U, 3 * U + 17, 0},
                  {'d', 0, 3 * U, 0},
                  {'u', 4 * U, 6 * U, 2},
                  {'d', 13 * U, 3 * U, 0}}},
        FillCase{"uploaded_row_by_row",
                 {{'f', 0, kBlock, 9},
                  {'u', 0, U, 1},
                  {'u', U, U, 2},
                  {'u', 2 * U, U, 3},
                  {'d', U / 2, 3 * U, 0}}},
        FillCase{"several_fills_overlapping",
                 {{'f', 0, kBlock, 1},
                  {'f', 4 * U, 4 * U, 2},
                  {'f', 6 * U, 6 * U, 3},
                  {'f', 5 * U, 100, 4},  // small: filled at once, over a recorded one
                  {'u', 7 * U, 2 * U, 5},
                  {'f', 3 * U, 2 * U + 1, 6},
                  {'d', 3 * U, 3 * U, 0},
                  {'u', 0, 2 * U, 7}}},
        FillCase{"fill_of_a_fill_at_once", {{'f', 0, kBlock, 1}, {'f', 0, kBlock, 2}}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

TEST_F(Memory, AnOverwrittenFillIsNeverCarriedOut) {
    DeviceConfig device = machineDevice();
    device.uninitializedByte = 0xCD;
    installDevices({device});
    DeviceArray<unsigned char> d(kBlock);
    ASSERT_EQ(cudaMemset(d.get(), 1, kBlock), cudaSuccess);
    EXPECT_EQ(deferredFillBytes(), kBlock);
    // Device memory is host memory here: the bytes show that no pass has filled them.
    EXPECT_EQ(d.get()[kBlock / 2], 0xCD);
    d.upload(std::vector<unsigned char>(kBlock, 2));
    EXPECT_EQ(deferredFillBytes(), 0u);
    EXPECT_EQ(d.download(), std::vector<unsigned char>(kBlock, 2));
}

TEST_F(Memory, CopiesBetweenDeviceArraysSeeFills) {
    DeviceArray<unsigned char> a(kBlock);
    DeviceArray<unsigned char> b(std::vector<unsigned char>(kBlock, 5));
    ASSERT_EQ(cudaMemset(a.get(), 8, kBlock), cudaSuccess);
    ASSERT_EQ(cudaMemset(b.get(), 9, kBlock / 2), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(b.get() + kBlock / 4, a.get(), kBlock / 2, cudaMemcpyDeviceToDevice),
              cudaSuccess);
    std::vector<unsigned char> expected(kBlock, 5);
    std::fill_n(expected.begin(), kBlock / 4, 9);
    std::fill_n(expected.begin() + kBlock / 4, kBlock / 2, 8);
    EXPECT_EQ(b.download(), expected);
    EXPECT_EQ(a.download(), std::vector<unsigned char>(kBlock, 8));
}

__global__ void copyElements(const unsigned char* in, unsigned char* out, int n) {
    for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n;
         i += static_cast<int>(gridDim.x * blockDim.x)) {
        out[i] = in[i];
    }
}

TEST_F(Memory, KernelsReadFilledMemory) {
    DeviceArray<unsigned char> in(kBlock);
    DeviceArray<unsigned char> out(kBlock);
    ASSERT_EQ(cudaMemset(in.get(), 3, kBlock), cudaSuccess);
    ASSERT_EQ(cudaMemset(out.get(), 4, kBlock), cudaSuccess);
    launch<copyElements>(64, 256, 0)(in.get(), out.get(), static_cast<int>(kBlock / 2));
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned char> expected(kBlock, 3);
    std::fill(expected.begin() + kBlock / 2, expected.end(), 4);
    EXPECT_EQ(out.download(), expected);
}

// A fill recorded for freed memory does not reach its next owner.
TEST_F(Memory, FreedMemoryTakesNoFillAlong) {
    DeviceConfig device = machineDevice();
    device.uninitializedByte = 0xCD;
    installDevices({device});
    unsigned char* a = nullptr;
    ASSERT_EQ(cudaMalloc(&a, kBlock), cudaSuccess);
    ASSERT_EQ(cudaMemset(a, 1, kBlock), cudaSuccess);
    ASSERT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(deferredFillBytes(), 0u);
    unsigned char* b = nullptr;
    ASSERT_EQ(cudaMalloc(&b, kBlock), cudaSuccess);
    ASSERT_EQ(b, a);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    std::vector<unsigned char> host(kBlock);
    ASSERT_EQ(cudaMemcpy(host.data(), b, kBlock, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(host, std::vector<unsigned char>(kBlock, 0xCD));
    ASSERT_EQ(cudaFree(b), cudaSuccess);
}

TEST_F(Memory, FillsBeyondTheListAreCarriedOutAtOnce) {
    std::vector<std::unique_ptr<DeviceArray<unsigned char>>> arrays;
    for (int i = 0; i < 100; ++i) {
        arrays.push_back(std::make_unique<DeviceArray<unsigned char>>(kUnit));
        ASSERT_EQ(cudaMemset(arrays.back()->get(), i, kUnit), cudaSuccess);
    }
    EXPECT_LT(deferredFillBytes(), 100 * kUnit);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(arrays[static_cast<std::size_t>(i)]->download(),
                  std::vector<unsigned char>(kUnit, static_cast<unsigned char>(i)));
    }
}

// One thread's launches and waits carry out every recorded fill, while other threads copy into
// and out of their own memory.
TEST_F(Memory, FillsOfSeveralThreadsStayTheirs) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            DeviceArray<unsigned char> d(kBlock / 4);
            DeviceArray<unsigned char> out(kBlock / 4);
            const std::vector<unsigned char> half(kBlock / 8, static_cast<unsigned char>(t));
            for (int i = 0; i < 20; ++i) {
                const int value = 16 * t + i % 16;
                if (cudaMemset(d.get(), value, kBlock / 4) != cudaSuccess) ++failures[t];
                if (cudaMemcpy(d.get(), half.data(), half.size(), cudaMemcpyHostToDevice) !=
                    cudaSuccess) {
                    ++failures[t];
                }
                launch<copyElements>(4, 128, 0)(d.get(), out.get(), static_cast<int>(kBlock / 4));
                std::vector<unsigned char> expected(kBlock / 4, static_cast<unsigned char>(value));
                std::fill_n(expected.begin(), half.size(), static_cast<unsigned char>(t));
                if (out.download() != expected || d.download() != expected) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

#if defined(__SANITIZE_ADDRESS__)
// Memory kept for reuse is poisoned: touching it after cudaFree is still a use after free.
TEST(MemoryDeathTest, UseOfFreedMemoryIsCaught) {
    useThreadsafeDeathTests();
    EXPECT_DEATH(
        {
            int* p = nullptr;
            ASSERT_EQ(cudaMalloc(&p, 64 * sizeof(int)), cudaSuccess);
            ASSERT_EQ(cudaFree(p), cudaSuccess);
            *static_cast<volatile int*>(p) = 1;
        },
        "use-after-poison");
}
#endif

TEST_F(Memory, KeptMemoryGoesBackWithTheDevices) {
    void* a = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 4096), cudaSuccess);
    ASSERT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_GT(pooledBytes(0), 0u);
    installMachineDevice();
    EXPECT_EQ(pooledBytes(0), 0u);
}

TEST_F(Memory, FreshMemoryCanBeMarked) {
    DeviceConfig device = machineDevice();
    device.uninitializedByte = 0xCD;
    installDevices({device});
    {
        DeviceArray<unsigned char> d(10);
        EXPECT_EQ(d.download(), std::vector<unsigned char>(10, 0xCD));
        d.upload(std::vector<unsigned char>(10, 1));
    }
    // Memory freed and handed out again is fresh to the program too.
    DeviceArray<unsigned char> again(10);
    EXPECT_EQ(again.download(), std::vector<unsigned char>(10, 0xCD));
}

}  // namespace
}  // namespace cudacpu::test
