// Kernel launch: the CPU form of kernel<<<grid, block, sharedBytes>>>(args...), written
// cudacpu::launch<kernel>(grid, block, sharedBytes)(args...). The arguments are copied once, as
// a GPU launch copies them, and every thread of the grid calls the kernel with that copy.
//
// The kernel is a template argument so that the loop which calls it thread after thread is
// compiled for each kernel, with the kernel inlined into it: a thread of a kernel without
// barriers then costs little more than one iteration of a plain loop.
#pragma once

#include <cudacpu/device.h>
#include <cudacpu/export.h>
#include <cudacpu/runtime_api.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cudacpu {
namespace detail {

// What the runtime needs to run the threads of a block, compiled for one kernel.
struct KernelCall {
    // One call of the kernel, for the thread whose indices are current.
    void (*invoke)(const void* frame);
    // Calls the kernel for `count` threads in index order, starting at the thread `first`, and
    // returns how many it called. It stops early after a thread during which `*stop` became
    // true (that thread reached a barrier and the block went on as fibers).
    unsigned (*runPlain)(const void* frame, uint3 first, unsigned count, const bool* stop);
    // Calls the kernel for the threads x = firstX... of row (y, z) of each of `count` blocks, one
    // block after the other, with no way to stop: the blocks are known to have no barriers.
    void (*runRow)(const void* frame, const uint3* blocks, std::size_t count, unsigned y,
                   unsigned z, unsigned firstX);
    const void* frame;
};

// Validates the configuration as a GPU does and runs the grid before it returns. A refused
// launch does not run and becomes the calling thread's last error.
CUDACPU_EXPORT void launchKernel(dim3 grid, dim3 block, std::size_t sharedBytes,
                                 const KernelCall& call);

// Member by member: assigning a whole member would take the index object's address (device.h).
#define CUDACPU_SET_INDEX(member, value) \
    ((member).x = (value).x, (member).y = (value).y, (member).z = (value).z)

template <typename Function>
struct KernelArguments;
template <typename... P>
struct KernelArguments<void (*)(P...)> {
    using type = std::tuple<std::decay_t<P>...>;
};

template <auto Kernel, typename Arguments>
void invokeKernel(const void* frame) {
    std::apply(Kernel, *static_cast<const Arguments*>(frame));
}

// The loops that call a kernel thread after thread, compiled twice on x86-64: for any such
// processor, and for those with fused multiply-add (and AVX), picked when the library loads.
// A kernel inlined there computes fmaf with one instruction rather than a call into the maths
// library. (Clang clones no templates; the clones' resolvers run before the thread sanitizer
// has started.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define CUDACPU_THREAD_LOOP __attribute__((target_clones("default", "fma")))
#else
#define CUDACPU_THREAD_LOOP
#endif

template <auto Kernel, typename Arguments>
CUDACPU_THREAD_LOOP unsigned runKernelPlain(const void* frame, uint3 first, unsigned count,
                                            const bool* stop) {
    const Arguments& arguments = *static_cast<const Arguments*>(frame);
    const dim3 block = blockDim;
    uint3 index = first;
    for (unsigned i = 0; i < count; ++i) {
        CUDACPU_SET_INDEX(CUDACPU_INDEX_VARIABLES.thread, index);
        // A kernel may reach a barrier inside a call that it declares free of side effects (to
        // keep its barrier-free rows free of calls that write): the runtime reads the thread's
        // indices there and sets the stop flag, so they go through memory around the kernel.
        asm volatile("" : : : "memory");
        std::apply(Kernel, arguments);
        asm volatile("" : : : "memory");
        if (*stop) return i + 1;
        if (++index.x == block.x) {
            index.x = 0;
            if (++index.y == block.y) {
                index.y = 0;
                ++index.z;
            }
        }
    }
    return count;
}

template <auto Kernel, typename Arguments>
CUDACPU_THREAD_LOOP void runKernelRow(const void* frame, const uint3* blocks, std::size_t count,
                                      unsigned y, unsigned z, unsigned firstX) {
    // A copy of the arguments whose address nothing knows: the compiler keeps them in registers
    // across the kernel's stores, where it would reload them from the frame after every store
    // of a byte.
    const Arguments arguments = *static_cast<const Arguments*>(frame);
    const unsigned width = blockDim.x;
    CUDACPU_INDEX_VARIABLES.thread.y = y;
    CUDACPU_INDEX_VARIABLES.thread.z = z;
    for (std::size_t i = 0; i < count; ++i) {
        CUDACPU_SET_INDEX(CUDACPU_INDEX_VARIABLES.block, blocks[i]);
        for (unsigned x = firstX; x < width; ++x) {
            CUDACPU_INDEX_VARIABLES.thread.x = x;
            std::apply(Kernel, arguments);
        }
    }
}

#undef CUDACPU_SET_INDEX
#undef CUDACPU_THREAD_LOOP

template <auto Kernel>
class Launch {
    static_assert(std::is_pointer_v<decltype(Kernel)> &&
                      std::is_function_v<std::remove_pointer_t<decltype(Kernel)>>,
                  "a kernel is a function");
    using Arguments = typename KernelArguments<decltype(Kernel)>::type;

  public:
    Launch(dim3 grid, dim3 block, std::size_t sharedBytes)
        : _grid(grid), _block(block), _sharedBytes(sharedBytes) {}

    template <typename... A>
    void operator()(A&&... args) const {
        static_assert(sizeof...(A) == std::tuple_size_v<Arguments>,
                      "a launch passes one argument per kernel parameter");
        const Arguments arguments{std::forward<A>(args)...};
        launchKernel(
            _grid, _block, _sharedBytes,
            KernelCall{&invokeKernel<Kernel, Arguments>, &runKernelPlain<Kernel, Arguments>,
                       &runKernelRow<Kernel, Arguments>, &arguments});
    }

  private:
    dim3 _grid;
    dim3 _block;
    std::size_t _sharedBytes;
};

}  // namespace detail

template <auto Kernel>
detail::Launch<Kernel> launch(dim3 grid, dim3 block, std::size_t sharedBytes) {
    return detail::Launch<Kernel>(grid, block, sharedBytes);
}

}  // namespace cudacpu
