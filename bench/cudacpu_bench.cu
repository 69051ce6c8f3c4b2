// What cudacpu costs: element-wise kernels (float and 8-bit) against the same loop as plain
// multithreaded C++, a kernel of 16 x 16 blocks with two barriers per thread, and copies and
// fills against memcpy and memset on the same threads. The table of ratios comes last.
#include <koGpu/cudautils.h>

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 64 << 20;

template <typename T>
T* deviceArray() {
    T* p = nullptr;
    ko::checkCudaCall(cudaMalloc(&p, std::size_t{kElements} * sizeof(T)), "cudaMalloc", __FILE__,
                      __LINE__);
    return p;
}

// Device arrays allocated and filled once for all runs.
template <typename T>
struct ArraysOf {
    T* a = deviceArray<T>();
    T* b = deviceArray<T>();
    T* out = deviceArray<T>();
    ArraysOf() {
        tbb::parallel_for(0, kElements, [this](int i) {
            a[i] = static_cast<T>(i % 1000);
            b[i] = static_cast<T>(i % 7);
            out[i] = 0;
        });
    }
};

template <typename T = float>
ArraysOf<T>& arrays() {
    static ArraysOf<T> instance;
    return instance;
}

// The shape of ko's element-wise kernels: 2-D blocks over rows and columns.
template <typename T>
__global__ void addKernel(const T* a, const T* b, T* out, int rows, int cols) {
    const int x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= cols || y >= rows) return;
    const int i = y * cols + x;
    out[i] = static_cast<T>(a[i] + b[i]);
}

template <typename T>
void setElementCounters(benchmark::State& state, double elements) {
    state.counters["ns_per_element"] =
        benchmark::Counter(elements * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["GB_per_s"] =
        benchmark::Counter(elements * 3 * sizeof(T) * static_cast<double>(state.iterations()) / 1e9,
                           benchmark::Counter::kIsRate);
}

template <typename T>
void BM_ElementwiseKernel(benchmark::State& state) {
    ArraysOf<T>& d = arrays<T>();
    const int cols = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    const dim3 block(32, 32);
    const dim3 grid = ko::CudaUtils::getGridSize(block, rows, cols);
    for (auto _ : state) {
        KO_LAUNCH(addKernel<T>, grid, block, 0)(d.a, d.b, d.out, rows, cols);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    setElementCounters<T>(state, static_cast<double>(rows) * cols);
}

__global__ void addKernel1D(const float* a, const float* b, float* out, int n) {
    const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < n) out[i] = a[i] + b[i];
}

void BM_ElementwiseKernel1D(benchmark::State& state) {
    ArraysOf<float>& d = arrays();
    for (auto _ : state) {
        KO_LAUNCH(addKernel1D, kElements / 1024, 1024, 0)(d.a, d.b, d.out, kElements);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize()", __FILE__, __LINE__);
    }
    setElementCounters<float>(state, kElements);
}

template <typename T>
void BM_ElementwisePlainThreads(benchmark::State& state) {
    ArraysOf<T>& d = arrays<T>();
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, kElements, 1 << 14),
                          [&d](const tbb::blocked_range<int>& r) {
                              for (int i = r.begin(); i < r.end(); ++i) {
                                  d.out[i] = static_cast<T>(d.a[i] + d.b[i]);
                              }
                          });
    }
    setElementCounters<T>(state, kElements);
}

// The plain loop in the order in which the 2-D kernel visits the elements: 32 x 32 tiles, row
// after row inside a tile, tiles along x. This is the cost of the access pattern itself.
void BM_ElementwisePlainThreadsTiled(benchmark::State& state) {
    ArraysOf<float>& d = arrays();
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
    setElementCounters<float>(state, kElements);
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
    ArraysOf<float>& d = arrays();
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
    ArraysOf<float>& d = arrays();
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
    ArraysOf<float>& d = arrays();
    const int cols = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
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

// The wait makes the runtime carry out the fill, which it may otherwise put off.
void BM_FillDevice(benchmark::State& state) {
    void* device = nullptr;
    ko::checkCudaCall(cudaMalloc(&device, kCopyBytes), "cudaMalloc", __FILE__, __LINE__);
    for (auto _ : state) {
        ko::checkCudaCall(cudaMemset(device, 3, kCopyBytes), "cudaMemset", __FILE__, __LINE__);
        ko::checkCudaCall(cudaDeviceSynchronize(), "cudaDeviceSynchronize", __FILE__, __LINE__);
    }
    setCopyCounters(state);
    cudaFree(device);
}

// A new buffer's zero fill, then the upload that overwrites it whole, as every ko operation
// does with its inputs.
void BM_FillThenCopyToDevice(benchmark::State& state) {
    std::vector<unsigned char> host(kCopyBytes, 1);
    void* device = nullptr;
    ko::checkCudaCall(cudaMalloc(&device, kCopyBytes), "cudaMalloc", __FILE__, __LINE__);
    for (auto _ : state) {
        ko::checkCudaCall(cudaMemset(device, 0, kCopyBytes), "cudaMemset", __FILE__, __LINE__);
        ko::checkCudaCall(cudaMemcpy(device, host.data(), kCopyBytes, cudaMemcpyHostToDevice),
                          "cudaMemcpy", __FILE__, __LINE__);
    }
    setCopyCounters(state);
    cudaFree(device);
}

// Plain C++ moving the same bytes on every thread, in pieces of the same size as the runtime's.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

template <typename Op>
void onEveryThread(Op op) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kCopyBytes / kPieceBytes),
                      [&op](const tbb::blocked_range<std::size_t>& r) {
                          op(r.begin() * kPieceBytes, (r.end() - r.begin()) * kPieceBytes);
                      });
}

void BM_MemcpyAllThreads(benchmark::State& state) {
    std::vector<unsigned char> host(kCopyBytes, 1);
    std::vector<unsigned char> other(kCopyBytes, 0);
    for (auto _ : state) {
        onEveryThread([&](std::size_t offset, std::size_t n) {
            std::memcpy(other.data() + offset, host.data() + offset, n);
        });
        benchmark::ClobberMemory();
    }
    setCopyCounters(state);
}

void BM_MemsetAllThreads(benchmark::State& state) {
    std::vector<unsigned char> other(kCopyBytes, 0);
    for (auto _ : state) {
        onEveryThread(
            [&](std::size_t offset, std::size_t n) { std::memset(other.data() + offset, 3, n); });
        benchmark::ClobberMemory();
    }
    setCopyCounters(state);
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

// Keeps the median of every benchmark's repetitions for the table that ends the output.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            const std::string& args = run.run_name.args;
            Median& m = _medians[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
            m.time = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        }
    }

    double time(const std::string& name) const { return find(name).time; }
    // A counter of seconds per item, in nanoseconds.
    double nanoseconds(const std::string& name, const std::string& counter) const {
        const Median& m = find(name);
        const auto it = m.counters.find(counter);
        return it == m.counters.end() ? 0.0 : it->second * 1e9;
    }

  private:
    struct Median {
        double time = 0;
        std::map<std::string, double> counters;
    };
    const Median& find(const std::string& name) const {
        static const Median none;
        const auto it = _medians.find(name);
        return it == _medians.end() ? none : it->second;
    }
    std::map<std::string, Median> _medians;
};

void printRatio(const char* what, double ratio) {
    if (ratio > 0) std::printf("%-52s %8.2f\n", what, ratio);
}

void printTable(const MedianReporter& r, int workers) {
    auto ratio = [&r](const std::string& a, const std::string& b) {
        const double tb = r.time(b);
        return tb > 0 ? r.time(a) / tb : 0.0;
    };
    const std::string all = std::to_string(workers);
    std::printf(
        "\ncudacpu against plain C++ on the same threads (medians; above 1: cudacpu is slower)\n");
    printRatio("element-wise float 8192 x 8192 / plain loop",
               ratio("BM_ElementwiseKernel<float>/cols:8192/rows:8192",
                     "BM_ElementwisePlainThreads<float>"));
    printRatio("element-wise 8-bit 8192 x 8192 / plain loop",
               ratio("BM_ElementwiseKernel<unsigned char>/cols:8192/rows:8192",
                     "BM_ElementwisePlainThreads<unsigned char>"));
    printRatio("copy to device 256 MiB / memcpy on every thread",
               ratio("BM_CopyToDevice", "BM_MemcpyAllThreads"));
    printRatio("fill 256 MiB / memset on every thread",
               ratio("BM_FillDevice", "BM_MemsetAllThreads"));
    printRatio("fill, overwriting copy 256 MiB / memcpy every thread",
               ratio("BM_FillThenCopyToDevice", "BM_MemcpyAllThreads"));
    std::printf("\ncudacpu per thread (ns)\n");
    printRatio("barrier-free thread, one worker, 16 MiB from memory",
               r.nanoseconds("BM_PlainKernelOneWorker/cols:2048/rows:1024", "ns_per_thread"));
    printRatio("barrier-free thread, one worker, 512 KiB in cache",
               r.nanoseconds("BM_PlainKernelOneWorker/cols:256/rows:256", "ns_per_thread"));
    const double one =
        r.nanoseconds("BM_BarrierKernel/workers:1/side:2048", "ns_per_thread_per_worker");
    const double every =
        r.nanoseconds("BM_BarrierKernel/workers:" + all + "/side:2048", "ns_per_thread_per_worker");
    printRatio("barrier thread (16 x 16 blocks), one worker", one);
    printRatio(("barrier thread per worker, " + all + " workers").c_str(), every);
    printRatio("  the same / one worker", one > 0 ? every / one : 0.0);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_ElementwiseKernel, float)
    ->ArgNames({"cols", "rows"})
    ->Args({8192, kElements / 8192})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ElementwiseKernel, unsigned char)
    ->ArgNames({"cols", "rows"})
    ->Args({8192, kElements / 8192})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ElementwiseKernel1D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ElementwisePlainThreads, float)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ElementwisePlainThreads, unsigned char)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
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
// 16 MiB that stream from memory, and 512 KiB that stay in the core's cache: the cost of the
// thread itself.
BENCHMARK(BM_PlainKernelOneWorker)
    ->ArgNames({"cols", "rows"})
    ->Args({2048, 1024})
    ->Args({256, 256})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillThenCopyToDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Medians of five runs unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter, tbb::info::default_concurrency());
    benchmark::Shutdown();
    return 0;
}
