// The one way cudacpu spreads work over TBB's workers.
#pragma once

#include <cstdint>
#include <type_traits>

namespace cudacpu {
namespace detail {

// Calls body(context, begin, end) for pieces of [0, count) on TBB's workers and returns when
// every piece is done. Pieces hold at least `grain` items where there are that many.
void parallelFor(std::uint64_t count, std::uint64_t grain,
                 void (*body)(void* context, std::uint64_t begin, std::uint64_t end),
                 void* context);

template <typename Body>
void parallelFor(std::uint64_t count, std::uint64_t grain, Body&& body) {
    parallelFor(
        count, grain,
        [](void* context, std::uint64_t begin, std::uint64_t end) {
            (*static_cast<std::remove_reference_t<Body>*>(context))(begin, end);
        },
        &body);
}

}  // namespace detail
}  // namespace cudacpu
