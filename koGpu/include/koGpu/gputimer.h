// Time between two points on the default stream, measured with a pair of CUDA events.
#pragma once

#include <koGpu/cudaplatform.h>
#include <koGpu/export.h>

namespace ko {

class KO_GPU_EXPORT GpuTimer {
  public:
    GpuTimer();
    ~GpuTimer();

    // Two timers would destroy the same events.
    GpuTimer(const GpuTimer&) = delete;
    GpuTimer& operator=(const GpuTimer&) = delete;

    void startTimer() const;
    void stopTimer() const;
    // Milliseconds from startTimer to stopTimer, after waiting for the stop; 0 when the runtime
    // cannot measure them (a timer not started or not stopped).
    float elapsed() const;

  private:
    cudaEvent_t _start;
    cudaEvent_t _stop;
};

}  // namespace ko
