// Kernel launch: the CPU form of kernel<<<grid, block, sharedBytes>>>(args...), written
// cudacpu::launch(kernel, grid, block, sharedBytes)(args...). The arguments are copied once, as a
// GPU launch copies them, and every thread of the grid calls the kernel with that copy.
#pragma once

#include <cudacpu/export.h>
#include <cudacpu/runtime_api.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace cudacpu {
namespace detail {

// One call of the kernel for the thread whose indices are current.
struct KernelCall {
    void (*invoke)(const void* frame);
    const void* frame;
};

// Validates the configuration as a GPU does and runs the grid before it returns. A refused
// launch does not run and becomes the calling thread's last error.
CUDACPU_EXPORT void launchKernel(bool validKernel, dim3 grid, dim3 block, std::size_t sharedBytes,
                                 const KernelCall& call);

template <typename... P>
class Launch {
  public:
    Launch(void (*kernel)(P...), dim3 grid, dim3 block, std::size_t sharedBytes)
        : _kernel(kernel), _grid(grid), _block(block), _sharedBytes(sharedBytes) {}

    template <typename... A>
    void operator()(A&&... args) const {
        static_assert(sizeof...(A) == sizeof...(P), "a launch passes one argument per parameter");
        const Frame frame{_kernel, Arguments(std::forward<A>(args)...)};
        launchKernel(_kernel != nullptr, _grid, _block, _sharedBytes,
                     KernelCall{&Launch::invoke, &frame});
    }

  private:
    using Arguments = std::tuple<std::decay_t<P>...>;
    struct Frame {
        void (*kernel)(P...);
        Arguments arguments;
    };

    static void invoke(const void* frame) {
        const Frame& f = *static_cast<const Frame*>(frame);
        std::apply(f.kernel, f.arguments);
    }

    void (*_kernel)(P...);
    dim3 _grid;
    dim3 _block;
    std::size_t _sharedBytes;
};

}  // namespace detail

template <typename... P>
detail::Launch<P...> launch(void (*kernel)(P...), dim3 grid, dim3 block, std::size_t sharedBytes) {
    return detail::Launch<P...>(kernel, grid, block, sharedBytes);
}

}  // namespace cudacpu
