// Events on the monotonic clock. Work on the default stream has finished when a launch or copy
// returns, so recording an event takes the time at once.
#include "state.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <unordered_set>

struct CUevent_st {
    // Nanoseconds on the steady clock, or -1 while the event has not been recorded.
    long long recorded = -1;
};

namespace cudacpu {
namespace detail {
namespace {

// The live events, so that a destroyed handle is recognised without touching it.
class Events {
  public:
    cudaEvent_t create() {
        auto* event = new CUevent_st;
        std::lock_guard<std::mutex> lock(_mutex);
        _live.insert(event);
        return event;
    }
    bool destroy(cudaEvent_t event) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_live.erase(event) == 0) return false;
        }
        delete event;
        return true;
    }
    // Runs `use` on the event while it cannot be destroyed; false for a handle that is not live.
    template <typename Use>
    bool use(cudaEvent_t event, Use use) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_live.count(event) == 0) return false;
        use(*event);
        return true;
    }

  private:
    std::mutex _mutex;
    std::unordered_set<cudaEvent_t> _live;
};

Events& events() {
    static Events* instance = new Events;
    return *instance;
}

long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace
}  // namespace detail
}  // namespace cudacpu

using cudacpu::detail::events;
using cudacpu::detail::record;

extern "C" {

cudaError_t cudaEventCreate(cudaEvent_t* event) {
    if (event == nullptr) return record(cudaErrorInvalidValue);
    std::shared_ptr<cudacpu::detail::Device> device;
    if (const cudaError_t e = cudacpu::detail::currentDevice(device); e != cudaSuccess) {
        return record(e);
    }
    *event = events().create();
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    if (event == nullptr || !events().destroy(event)) return record(cudaErrorInvalidResourceHandle);
    return cudaSuccess;
}

// Only the default stream exists.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    const long long t = cudacpu::detail::now();
    if (stream != nullptr || !events().use(event, [t](CUevent_st& e) { e.recorded = t; })) {
        return record(cudaErrorInvalidResourceHandle);
    }
    return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    if (!events().use(event, [](CUevent_st&) {})) return record(cudaErrorInvalidResourceHandle);
    std::shared_ptr<cudacpu::detail::Device> device;
    if (const cudaError_t e = cudacpu::detail::currentDevice(device); e != cudaSuccess) {
        return record(e);
    }
    cudacpu::detail::completeFills();
    return record(cudacpu::detail::takePendingFault(*device));
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    if (ms == nullptr) return record(cudaErrorInvalidValue);
    long long t0 = -1;
    long long t1 = -1;
    events().use(start, [&t0](CUevent_st& e) { t0 = e.recorded; });
    events().use(end, [&t1](CUevent_st& e) { t1 = e.recorded; });
    // A handle that is not live, or an event never recorded, cannot be measured.
    if (t0 < 0 || t1 < 0) return record(cudaErrorInvalidResourceHandle);
    *ms = static_cast<float>(static_cast<double>(t1 - t0) / 1e6);
    return cudaSuccess;
}

}  // extern "C"
