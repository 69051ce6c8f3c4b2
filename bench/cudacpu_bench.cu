// What cudacpu costs: an element-wise kernel against the same loop as plain multithreaded C++,
// a kernel of 16 x 16 blocks with two barriers per thread, and copies against memcpy.
#include <koGpu/cudautils.h>

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kElements = 64 << 20;

// Device arrays allocated and filled once for all runs.
struct Arrays {
    float* a = nullptr;
    float* b = nullptr;
    float* out = nullptr;
    Arrays() {
        const std::size_t bytes = std::size_t{kElements} * sizeof(float);
        ko::checkCudaCall(cudaMalloc(&a, bytes), "cudaMalloc(&a)", __FILE__, __LINE__);
        ko::checkCudaCall(cudaMalloc(&b, bytes), "cudaMalloc(&b)", __FILE__, __LINE__);
        ko::checkCudaCall(cudaMalloc(&out, bytes), "cudaMalloc(&out)", __FILE__, __LINE__);
        tbb::parallel_for(0, kElements, [this](int i) {
            a[i] = static_cast<float>(i % 1000);
            b[i] = static_cast<float>(i % 7);
            out[i] = 0;
        });
    }
};

Arrays& arrays() {
    static Arrays instance;
    return instance;
}

// The shape of ko's element-wise kernels: 2-D blocks over rows and columns.
__global__ void addKernel(const float* a, const float* b, float* out, int rows, int cols) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= cols || y >= rows) return;
    const int i = y * cols + x;
    out[i] = a[i] + b[i];
}

void setElementCounters(benchmark::State& state, double elements) {
    state.counters["ns_per_element"] =
        benchmark::Counter(elements * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["GB_per_s"] = benchmark::Counter(
        elements * 3 * sizeof(float) * static_cast<double>(state.iterations()) / 1e9,
        benchmark::Counter::kIsRate);
}

void BM_ElementwiseKernel(benchmark::State& state) {
    Arrays& d = arrays();
    const int cols = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const dim3 block(32, 32);
    const dim3 grid = ko::CudaUtils::getGridSize(block, rows, cols);
    for (auto _ : state) {
        KO_LAUNCH(addKernel, grid, block, 0)(d.a, d.b, d.out, rows, cols);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    setElementCounters(state, static_cast<double>(rows) * cols);
}

__global__ void addKernel1D(const float* a, const float* b, float* out, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = a[i] + b[i];
}

void BM_ElementwiseKernel1D(benchmark::State& state) {
    Arrays& d = arrays();
    for (auto _ : state) {
        KO_LAUNCH(addKernel1D, kElements / 1024, 1024, 0)(d.a, d.b, d.out, kElements);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    setElementCounters(state, kElements);
}

void BM_ElementwisePlainThreads(benchmark::State& state) {
    Arrays& d = arrays();
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, kElements, 1 << 14),
                          [&d](const tbb::blocked_range<int>& r) {
                              for (int i = r.begin(); i < r.end(); ++i) d.out[i] = d.a[i] + d.b[i];
                          });
    }
    setElementCounters(state, kElements);
}

// The plain loop in the order in which the 2-D kernel visits the elements: 32 x 32 tiles, row
// after row inside a tile, tiles along x. This is the cost of the access pattern itself.
void BM_ElementwisePlainThreadsTiled(benchmark::State& state) {
    Arrays& d = arrays();
    const int cols = 8192;
    const int tilesX = cols / 32;
    const int tiles = kElements / (32 * 32);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, tiles), [&](const tbb::blocked_range<int>& r) {
            for (int t = r.begin(); t < r.end(); ++t) {
                const int x0 = t % tilesX * 32;
                const int y0 = t / tilesX * 32;
                for (int y = y0; y < y0 + 32; ++y) {
                    for (int x = x0; x < x0 + 32; ++x) {
                        const int i = y * cols + x;
                        d.out[i] = d.a[i] + d.b[i];
                    }
                }
            }
        });
    }
    setElementCounters(state, kElements);
}

// Two barriers per thread: a tile of the block is loaded, each thread sums its neighbours in
// the tile, and the tile is written back in place before the result leaves.
__global__ void barrierKernel(const float* in, float* out, int cols) {
    __shared__ float tile[16][16];
    const unsigned tx = threadIdx.x;
    const unsigned ty = threadIdx.y;
    const int x = static_cast<int>(blockIdx.x * 16 + tx);
    const int y = static_cast<int>(blockIdx.y * 16 + ty);
    tile[ty][tx] = in[y * cols + x];
    __syncthreads();
    const float sum = tile[ty][(tx + 1) % 16] + tile[(ty + 1) % 16][tx];
    __syncthreads();
    tile[ty][tx] = sum;
    out[y * cols + x] = tile[ty][tx] * 0.5f;
}

void BM_BarrierKernel(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<std::size_t>(workers));
    Arrays& d = arrays();
    const int cols = static_cast<int>(state.range(1));
    const int rows = cols;
    const dim3 block(16, 16);
    const dim3 grid = ko::CudaUtils::getGridSize(block, rows, cols);
    for (auto _ : state) {
        KO_LAUNCH(barrierKernel, grid, block, 0)(d.a, d.out, cols);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    const double threads = static_cast<double>(rows) * cols;
    state.counters["ns_per_thread"] =
        benchmark::Counter(threads * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_thread_per_worker"] =
        benchmark::Counter(threads * static_cast<double>(state.iterations()) / workers,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Two barriers in blocks of different sizes, on one worker: the threads of a block all wait at a
// barrier together, so the block's size decides how many suspended threads share the caches.
__global__ void barrierBySize(const float* in, float* out) {
    __shared__ float slots[1024];
    const unsigned t = threadIdx.y * blockDim.x + threadIdx.x;
    const unsigned n = blockDim.x * blockDim.y;
    const unsigned i = blockIdx.x * n + t;
    slots[t] = in[i];
    __syncthreads();
    const float sum = slots[t] + slots[(t + 1) % n];
    __syncthreads();
    slots[t] = sum;
    out[i] = slots[t] * 0.5f;
}

void BM_BarrierBlockSize(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    Arrays& d = arrays();
    const unsigned threads = static_cast<unsigned>(state.range(0));
    const unsigned blocks = (1u << 16) / threads;
    for (auto _ : state) {
        KO_LAUNCH(barrierBySize, blocks, dim3(16, threads / 16), 0)(d.a, d.out);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    state.counters["ns_per_thread"] = benchmark::Counter(
        static_cast<double>(blocks) * threads * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same kernel without barriers: the cost of a plain thread call, on one worker.
__global__ void plainKernel(const float* in, float* out, int cols) {
    const int x = static_cast<int>(blockIdx.x * 16 + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * 16 + threadIdx.y);
    out[y * cols + x] = in[y * cols + x] * 0.5f;
}

void BM_PlainKernelOneWorker(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    Arrays& d = arrays();
    const int cols = 2048;
    const int rows = 1024;
    const dim3 block(16, 16);
    const dim3 grid = ko::CudaUtils::getGridSize(block, rows, cols);
    for (auto _ : state) {
        KO_LAUNCH(plainKernel, grid, block, 0)(d.a, d.out, cols);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    state.counters["ns_per_thread"] = benchmark::Counter(
        static_cast<double>(rows) * cols * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Copies of 256 MiB: the runtime's copy to the device against one memcpy call.
constexpr std::size_t kCopyBytes = std::size_t{256} << 20;

void setCopyCounters(benchmark::State& state) {
    state.counters["GB_per_s"] = benchmark::Counter(
        static_cast<double>(kCopyBytes) * static_cast<double>(state.iterations()) / 1e9,
        benchmark::Counter::kIsRate);
}

void BM_CopyToDevice(benchmark::State& state) {
    std::vector<unsigned char> host(kCopyBytes, 1);
    void* device = nullptr;
    ko::checkCudaCall(cudaMalloc(&device, kCopyBytes), "cudaMalloc", __FILE__, __LINE__);
    ko::checkCudaCall(cudaMemset(device, 0, kCopyBytes), "cudaMemset", __FILE__, __LINE__);
    for (auto _ : state) {
        ko::checkCudaCall(cudaMemcpy(device, host.data(), kCopyBytes, cudaMemcpyHostToDevice),
                          "cudaMemcpy", __FILE__, __LINE__);
    }
    setCopyCounters(state);
    cudaFree(device);
}

void BM_FillDevice(benchmark::State& state) {
    void* device = nullptr;
    ko::checkCudaCall(cudaMalloc(&device, kCopyBytes), "cudaMalloc", __FILE__, __LINE__);
    for (auto _ : state) {
        ko::checkCudaCall(cudaMemset(device, 3, kCopyBytes), "cudaMemset", __FILE__, __LINE__);
    }
    setCopyCounters(state);
    cudaFree(device);
}

void BM_MemcpyOneThread(benchmark::State& state) {
    std::vector<unsigned char> host(kCopyBytes, 1);
    std::vector<unsigned char> other(kCopyBytes, 0);
    for (auto _ : state) {
        std::memcpy(other.data(), host.data(), kCopyBytes);
        benchmark::ClobberMemory();
    }
    setCopyCounters(state);
}

}  // namespace

BENCHMARK(BM_ElementwiseKernel)
    ->ArgNames({"cols", "rows"})
    ->Args({8192, kElements / 8192})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ElementwiseKernel1D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ElementwisePlainThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ElementwisePlainThreadsTiled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierKernel)
    ->ArgNames({"workers", "side"})
    ->Args({1, 256})
    ->Args({1, 2048})
    ->Args({2, 2048})
    ->Args({4, 2048})
    ->Args({8, 2048})
    ->Args({tbb::info::default_concurrency(), 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BarrierBlockSize)
    ->ArgName("threads")
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainKernelOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
