#include "state.h"

#include <tbb/info.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace cudacpu {
namespace detail {
namespace {

thread_local cudaError_t tLastError = cudaSuccess;

// The current device of a thread, valid for the device list of one generation.
struct CurrentDevice {
    int index = 0;
    std::uint64_t generation = 0;
};
thread_local CurrentDevice tCurrent;

std::atomic<unsigned long> gPropertyQueries{0};

std::shared_ptr<Device> makeDevice(const DeviceConfig& config) {
    if (config.maxThreadsPerBlock < 1 || config.multiProcessorCount < 1 ||
        config.uninitializedByte < -1 || config.uninitializedByte > 255) {
        throw std::invalid_argument("cudacpu: device configuration out of range");
    }
    auto device = std::make_shared<Device>();
    device->config = config;
    cudaDeviceProp& p = device->prop;
    std::strncpy(p.name, config.name.c_str(), sizeof(p.name) - 1);
    p.totalGlobalMem = config.totalGlobalMem;
    p.sharedMemPerBlock = config.sharedMemPerBlock;
    p.warpSize = 32;
    p.maxThreadsPerBlock = config.maxThreadsPerBlock;
    p.maxThreadsDim[0] = 1024;
    p.maxThreadsDim[1] = 1024;
    p.maxThreadsDim[2] = 64;
    p.maxGridSize[0] = 2147483647;
    p.maxGridSize[1] = 65535;
    p.maxGridSize[2] = 65535;
    p.multiProcessorCount = config.multiProcessorCount;
    return device;
}

class Registry {
  public:
    Registry() { install({machineDevice()}, cudaSuccess); }

    std::shared_ptr<const Machine> current() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _machine;
    }

    void install(const std::vector<DeviceConfig>& configs, cudaError_t driverError) {
        completeFills();
        auto next = std::make_shared<Machine>();
        for (const DeviceConfig& config : configs) next->devices.push_back(makeDevice(config));
        next->driverError = driverError;
        std::lock_guard<std::mutex> lock(_mutex);
        // The devices of the old list are gone for the program; what their pools kept goes back.
        for (const auto& device : _everyDevice) trimPool(*device);
        next->generation = ++_generation;
        for (const auto& device : next->devices) _everyDevice.push_back(device);
        _machine = std::move(next);
        gPropertyQueries = 0;
    }

    void trimEveryPool() {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const auto& device : _everyDevice) trimPool(*device);
    }

  private:
    std::mutex _mutex;
    std::shared_ptr<const Machine> _machine;
    std::vector<std::shared_ptr<Device>> _everyDevice;
    std::uint64_t _generation = 0;
};

// Never destroyed: static destructors of other libraries may still free device memory.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

int& currentIndex(const Machine& m) {
    if (tCurrent.generation != m.generation) tCurrent = CurrentDevice{0, m.generation};
    return tCurrent.index;
}

struct ErrorText {
    cudaError_t code;
    const char* name;
    const char* description;
};

constexpr ErrorText kErrors[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration",
     "invalid configuration argument"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection",
     "invalid copy direction for memcpy"},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {cudaErrorNotSupported, "cudaErrorNotSupported", "operation not supported"},
};

const ErrorText* findError(cudaError_t error) {
    for (const ErrorText& e : kErrors) {
        if (e.code == error) return &e;
    }
    return nullptr;
}

constexpr const char* kUnrecognized = "unrecognized error code";

}  // namespace

bool reserve(std::atomic<std::size_t>& used, std::size_t bytes, std::size_t limit) {
    std::size_t now = used.load(std::memory_order_relaxed);
    do {
        if (bytes > limit || now > limit - bytes) return false;
    } while (!used.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

std::shared_ptr<const Machine> machine() { return registry().current(); }

void trimEveryPool() { registry().trimEveryPool(); }

cudaError_t record(cudaError_t error) {
    if (error != cudaSuccess) tLastError = error;
    return error;
}

cudaError_t deviceAt(int index, std::shared_ptr<Device>& device) {
    auto m = machine();
    if (m->driverError != cudaSuccess) return m->driverError;
    if (m->devices.empty()) return cudaErrorNoDevice;
    if (index < 0 || static_cast<std::size_t>(index) >= m->devices.size()) {
        return cudaErrorInvalidDevice;
    }
    device = m->devices[static_cast<std::size_t>(index)];
    return cudaSuccess;
}

cudaError_t currentDevice(std::shared_ptr<Device>& device) {
    auto m = machine();
    if (m->driverError != cudaSuccess) return m->driverError;
    if (m->devices.empty()) return cudaErrorNoDevice;
    device = m->devices[static_cast<std::size_t>(currentIndex(*m))];
    return cudaSuccess;
}

cudaError_t takePendingFault(Device& device) {
    return static_cast<cudaError_t>(device.pendingFault.exchange(cudaSuccess));
}

}  // namespace detail

using detail::record;

DeviceConfig machineDevice() {
    DeviceConfig config;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    config.totalGlobalMem = static_cast<std::size_t>(std::max(pages, 1L)) *
                            static_cast<std::size_t>(std::max(pageSize, 1L));
    config.multiProcessorCount = std::max(1, tbb::info::default_concurrency());
    return config;
}

void installDevices(const std::vector<DeviceConfig>& devices) {
    detail::registry().install(devices, cudaSuccess);
}

void installMachineDevice() { installDevices({machineDevice()}); }

void installDriverFailure(cudaError_t error) { detail::registry().install({}, error); }

std::size_t allocatedBytes(int device) {
    std::shared_ptr<detail::Device> d;
    return detail::deviceAt(device, d) == cudaSuccess ? d->allocated.load() : 0;
}

std::size_t pooledBytes(int device) {
    std::shared_ptr<detail::Device> d;
    if (detail::deviceAt(device, d) != cudaSuccess) return 0;
    std::lock_guard<std::mutex> lock(d->poolMutex);
    return d->pooledBytes;
}

std::size_t heapBytes(int device) {
    std::shared_ptr<detail::Device> d;
    return detail::deviceAt(device, d) == cudaSuccess ? d->heapUsed.load() : 0;
}

unsigned long propertyQueries() { return detail::gPropertyQueries.load(); }

}  // namespace cudacpu

using cudacpu::detail::record;

extern "C" {

const char* cudaGetErrorName(cudaError_t error) {
    const auto* e = cudacpu::detail::findError(error);
    return e ? e->name : cudacpu::detail::kUnrecognized;
}

const char* cudaGetErrorString(cudaError_t error) {
    const auto* e = cudacpu::detail::findError(error);
    return e ? e->description : cudacpu::detail::kUnrecognized;
}

cudaError_t cudaGetLastError(void) {
    const cudaError_t error = cudacpu::detail::tLastError;
    cudacpu::detail::tLastError = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError(void) { return cudacpu::detail::tLastError; }

cudaError_t cudaGetDeviceCount(int* count) {
    if (count == nullptr) return record(cudaErrorInvalidValue);
    auto m = cudacpu::detail::machine();
    if (m->driverError != cudaSuccess) return record(m->driverError);
    *count = static_cast<int>(m->devices.size());
    return m->devices.empty() ? record(cudaErrorNoDevice) : cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
    ++cudacpu::detail::gPropertyQueries;
    if (prop == nullptr) return record(cudaErrorInvalidValue);
    std::shared_ptr<cudacpu::detail::Device> d;
    if (const cudaError_t e = cudacpu::detail::deviceAt(device, d); e != cudaSuccess) {
        return record(e);
    }
    *prop = d->prop;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
    if (value == nullptr) return record(cudaErrorInvalidValue);
    std::shared_ptr<cudacpu::detail::Device> d;
    if (const cudaError_t e = cudacpu::detail::deviceAt(device, d); e != cudaSuccess) {
        return record(e);
    }
    const cudaDeviceProp& p = d->prop;
    switch (attr) {
        case cudaDevAttrMaxThreadsPerBlock:
            *value = p.maxThreadsPerBlock;
            break;
        case cudaDevAttrMaxBlockDimX:
            *value = p.maxThreadsDim[0];
            break;
        case cudaDevAttrMaxBlockDimY:
            *value = p.maxThreadsDim[1];
            break;
        case cudaDevAttrMaxBlockDimZ:
            *value = p.maxThreadsDim[2];
            break;
        case cudaDevAttrMaxGridDimX:
            *value = p.maxGridSize[0];
            break;
        case cudaDevAttrMaxGridDimY:
            *value = p.maxGridSize[1];
            break;
        case cudaDevAttrMaxGridDimZ:
            *value = p.maxGridSize[2];
            break;
        case cudaDevAttrMaxSharedMemoryPerBlock:
            *value = static_cast<int>(std::min<std::size_t>(p.sharedMemPerBlock, 2147483647));
            break;
        case cudaDevAttrWarpSize:
            *value = p.warpSize;
            break;
        case cudaDevAttrMultiProcessorCount:
            *value = p.multiProcessorCount;
            break;
        default:
            return record(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
    auto m = cudacpu::detail::machine();
    if (m->driverError != cudaSuccess) return record(m->driverError);
    if (m->devices.empty()) return record(cudaErrorNoDevice);
    if (device < 0 || static_cast<std::size_t>(device) >= m->devices.size()) {
        return record(cudaErrorInvalidDevice);
    }
    cudacpu::detail::currentIndex(*m) = device;
    return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
    if (device == nullptr) return record(cudaErrorInvalidValue);
    auto m = cudacpu::detail::machine();
    if (m->driverError != cudaSuccess) return record(m->driverError);
    if (m->devices.empty()) return record(cudaErrorNoDevice);
    *device = cudacpu::detail::currentIndex(*m);
    return cudaSuccess;
}

// Launches run to completion before they return, so there is nothing to wait for; what is left
// to do is to report a kernel that failed.
cudaError_t cudaDeviceSynchronize(void) {
    std::shared_ptr<cudacpu::detail::Device> d;
    if (const cudaError_t e = cudacpu::detail::currentDevice(d); e != cudaSuccess) {
        return record(e);
    }
    cudacpu::detail::completeFills();
    return record(cudacpu::detail::takePendingFault(*d));
}

}  // extern "C"

cudaError_t cudacpu::detail::funcSetCacheConfig(bool validFunction, cudaFuncCache config) {
    std::shared_ptr<Device> d;
    if (const cudaError_t e = currentDevice(d); e != cudaSuccess) return record(e);
    if (!validFunction) return record(cudaErrorInvalidDeviceFunction);
    if (config < cudaFuncCachePreferNone || config > cudaFuncCachePreferEqual) {
        return record(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}
