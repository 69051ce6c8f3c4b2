#include "helpers.h"

#include <cstdint>
#include <cstring>
#include <numeric>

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
