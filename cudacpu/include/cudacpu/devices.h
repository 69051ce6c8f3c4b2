// cudacpu's own control of its virtual devices, for tests: which devices the runtime reports,
// how large they are, and what has been allocated on them. Not part of the CUDA API.
#pragma once

#include <cudacpu/export.h>
#include <cudacpu/runtime_api.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cudacpu {

struct DeviceConfig {
    std::string name = "cudacpu";
    std::size_t totalGlobalMem = 0;
    int maxThreadsPerBlock = 1024;
    std::size_t sharedMemPerBlock = 48 * 1024;
    int multiProcessorCount = 1;
    // What device-side malloc can hand out at once (8 MiB, the GPU's default).
    std::size_t mallocHeapSize = 8 * 1024 * 1024;
    // From 0 to 255: every new allocation is filled with this byte, so that a test can tell
    // memory that nobody initialised. -1 leaves new memory as the host allocator gives it.
    int uninitializedByte = -1;
};

// The device the runtime starts with: the machine's memory and one multiprocessor per core.
CUDACPU_EXPORT DeviceConfig machineDevice();

// Replaces the device list. Every thread's current device becomes 0 again. Memory still allocated
// stays valid and can be freed. Throws std::invalid_argument for a device that cannot exist.
CUDACPU_EXPORT void installDevices(const std::vector<DeviceConfig>& devices);

// Back to the one device sized from the machine.
CUDACPU_EXPORT void installMachineDevice();

// The runtime then acts as on a machine whose driver does not work: the device count query and
// every call that needs a device fail with this error, until devices are installed again.
CUDACPU_EXPORT void installDriverFailure(cudaError_t error);

// Bytes of device memory (cudaMalloc) allocated on a device, and bytes its kernels hold on the
// device heap.
CUDACPU_EXPORT std::size_t allocatedBytes(int device);
CUDACPU_EXPORT std::size_t heapBytes(int device);

// Bytes of freed device memory that the runtime keeps for reuse (they count as free memory).
CUDACPU_EXPORT std::size_t pooledBytes(int device);

// Bytes of device memory that cudaMemset has been asked to fill and that are not filled yet.
CUDACPU_EXPORT std::size_t deferredFillBytes();

// How often cudaGetDeviceProperties has been called since the devices were installed.
CUDACPU_EXPORT unsigned long propertyQueries();

}  // namespace cudacpu
