#include <koGpu/cudautils.h>
#include <koGpu/gputimer.h>

namespace ko {
namespace {

// Lines of the checked calls, as the CUDA error report gives them.
constexpr int kCreateStartLine = 8;
constexpr int kCreateStopLine = 9;
constexpr int kDestroyStartLine = 14;
constexpr int kDestroyStopLine = 15;

bool unchecked(cudaError_t status) {
    if (status == cudaSuccess) return true;
    (void)cudaGetLastError();
    return false;
}

}  // namespace

GpuTimer::GpuTimer() : _start(nullptr), _stop(nullptr) {
    checkCudaCall(cudaEventCreate(&_start), "cudaEventCreate(&_start)", __FILE__, kCreateStartLine);
    checkCudaCall(cudaEventCreate(&_stop), "cudaEventCreate(&_stop)", __FILE__, kCreateStopLine);
}

GpuTimer::~GpuTimer() {
    checkCudaCall(cudaEventDestroy(_start), "cudaEventDestroy(_start)", __FILE__,
                  kDestroyStartLine);
    checkCudaCall(cudaEventDestroy(_stop), "cudaEventDestroy(_stop)", __FILE__, kDestroyStopLine);
}

// Recording and measuring report nothing: a timer is a diagnostic, not a reason to stop. What a
// failed call records as the thread's last error is cleared, or the next checked call of
// whatever runs after the timer would report it as its own.
void GpuTimer::startTimer() const { unchecked(cudaEventRecord(_start, 0)); }

void GpuTimer::stopTimer() const { unchecked(cudaEventRecord(_stop, 0)); }

float GpuTimer::elapsed() const {
    unchecked(cudaEventSynchronize(_stop));
    float ms = 0.0f;
    if (!unchecked(cudaEventElapsedTime(&ms, _start, _stop))) return 0.0f;
    return ms;
}

}  // namespace ko
