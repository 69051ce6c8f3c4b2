// The runtime's process-wide state: the installed devices, the calling thread's current device
// and last error.
#pragma once

#include <cudacpu/devices.h>
#include <cudacpu/runtime_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cudacpu {
namespace detail {

struct Device {
    DeviceConfig config;
    cudaDeviceProp prop{};
    std::atomic<std::size_t> allocated{0};
    std::atomic<std::size_t> heapUsed{0};
    // A kernel that failed on this device; the next synchronising call reports it.
    std::atomic<int> pendingFault{cudaSuccess};
    // Freed memory kept for the next allocations of the same size class (memory.cpp), by
    // capacity. The program does not see it: it counts neither in `allocated` nor against the
    // device's memory.
    std::mutex poolMutex;
    std::multimap<std::size_t, void*> pool;
    std::size_t pooledBytes = 0;
};

// Gives a device's freed memory that is kept for reuse back to the system; trimEveryPool does
// so for every device the runtime has had.
void trimPool(Device& device);
void trimEveryPool();

// Carries out every fill that cudaMemset has recorded but not yet done (memory.cpp): before
// anything may read device memory without a call that names its range.
void completeFills();

// Takes `bytes` from a budget of `limit`, or nothing when they do not fit.
bool reserve(std::atomic<std::size_t>& used, std::size_t bytes, std::size_t limit);

// One installed device list. Devices are never destroyed, so that memory allocated on a device
// of an earlier list can still be freed.
struct Machine {
    std::vector<std::shared_ptr<Device>> devices;
    cudaError_t driverError = cudaSuccess;
    std::uint64_t generation = 0;
};

std::shared_ptr<const Machine> machine();

// Records a failure as the calling thread's last error; returns `error`.
cudaError_t record(cudaError_t error);

// The calling thread's current device, or the error that a call needing a device gives.
cudaError_t currentDevice(std::shared_ptr<Device>& device);

// The device with the given index.
cudaError_t deviceAt(int index, std::shared_ptr<Device>& device);

// Reports (once) the fault of a kernel that failed on the device, as a synchronising call does.
cudaError_t takePendingFault(Device& device);

}  // namespace detail
}  // namespace cudacpu
