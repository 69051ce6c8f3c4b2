// TBB's scheduler is a library built without the thread sanitizer, so the sanitizer cannot see
// that a piece of work starts after the code that hands it out, nor that the caller goes on only
// after every piece. In that build this file is compiled without instrumentation, like the
// scheduler whose templates it instantiates, and says so with an acquire and a release at the
// start and end of each piece.
#include "parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(CUDACPU_TSAN_ANNOTATIONS)
#include <sanitizer/tsan_interface.h>
#endif

namespace cudacpu {
namespace detail {
namespace {

#if defined(CUDACPU_TSAN_ANNOTATIONS)
void acquire(void* sync) { __tsan_acquire(sync); }
void release(void* sync) { __tsan_release(sync); }
#else
void acquire(void*) {}
void release(void*) {}
#endif

}  // namespace

void parallelFor(std::uint64_t count, std::uint64_t grain,
                 void (*body)(void* context, std::uint64_t begin, std::uint64_t end),
                 void* context) {
    // Pieces acquire only the fork and release only the join, so that they stay unordered
    // among themselves, as they are.
    char fork = 0;
    char join = 0;
    release(&fork);
    tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, count, grain),
                      [&](const tbb::blocked_range<std::uint64_t>& r) {
                          acquire(&fork);
                          body(context, r.begin(), r.end());
                          release(&join);
                      });
    acquire(&join);
}

}  // namespace detail
}  // namespace cudacpu
