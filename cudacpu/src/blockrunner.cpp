#include "blockrunner.h"

#include <cudacpu/device.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#include <boost/context/detail/fcontext.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(CUDACPU_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define CUDACPU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CUDACPU_TSAN 1
#endif
#endif

#if defined(CUDACPU_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace ctx = boost::context::detail;

// The top of the calling worker's scheduler stack, where cudacpuSwitchAtBarrier decides, and
// the slot whose thread runs there (BlockRunner::current).
extern "C" {
__attribute__((visibility("hidden"))) __thread void* cudacpuSchedulerStack = nullptr;
__attribute__((visibility(
    "hidden"))) __thread cudacpu::detail::BlockRunner::Slot* cudacpuCurrentSlot = nullptr;
}

namespace cudacpu {
namespace detail {
namespace {

// Device code runs on these stacks: GPU kernels use little stack, but printf and Thrust's
// sequential algorithms on a CPU want some room. Only touched pages take memory. The size is the
// same in every build, so that what fits in one fits in all.
constexpr std::size_t kStackBytes = std::size_t{256} << 10;
// Below each stack: unmapped room that a frame running past the bottom faults in. Device code is
// built with stack-clash probes, so that even a larger frame touches this gap before anything
// below it.
constexpr std::size_t kGuardBytes = std::size_t{64} << 10;

thread_local BlockRunner* tActive = nullptr;
thread_local std::unique_ptr<BlockRunner> tRunner;

// The calling thread's static thread-local storage in use, as start and size: the blocks of the
// modules that live there (on x86-64 below the thread pointer), where every __shared__ variable
// of the program's kernels is. Blocks of modules loaded later outside it (on the heap) are left
// out; atomics there stay locked. Nothing where the layout is not known.
std::pair<std::uintptr_t, std::uintptr_t> staticThreadLocalStorage() {
#if defined(__x86_64__) && defined(__GLIBC__)
    using StaticInfo = void (*)(std::size_t*, std::size_t*);
    static const auto staticInfo =
        reinterpret_cast<StaticInfo>(dlsym(RTLD_DEFAULT, "_dl_get_tls_static_info"));
    if (staticInfo == nullptr) return {0, 0};
    struct Range {
        std::uintptr_t pointer = 0;
        std::size_t size = 0;
        std::uintptr_t low = UINTPTR_MAX;
        std::uintptr_t high = 0;
    } range;
    std::size_t align = 0;
    staticInfo(&range.size, &align);
    asm("mov %%fs:0, %0" : "=r"(range.pointer));
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            Range& r = *static_cast<Range*>(data);
            if (info->dlpi_tls_data == nullptr) return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_TLS) continue;
                const auto begin = reinterpret_cast<std::uintptr_t>(info->dlpi_tls_data);
                const std::uintptr_t end = begin + info->dlpi_phdr[i].p_memsz;
                if (begin < r.pointer && r.pointer - begin <= r.size && end <= r.pointer) {
                    r.low = std::min(r.low, begin);
                    r.high = std::max(r.high, end);
                }
            }
            return 0;
        },
        &range);
    if (range.low >= range.high) return {0, 0};
    return {range.low, range.high - range.low};
#else
    return {0, 0};
#endif
}

[[noreturn]] void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::abort();
}

// AddressSanitizer must be told about every switch of stacks, or it takes the frames of the
// other stack for overflows.
void startSwitch(void** fakeStackSave, const void* bottom, std::size_t size) {
#if defined(CUDACPU_ASAN)
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#else
    (void)fakeStackSave, (void)bottom, (void)size;
#endif
}

void finishSwitch(void* fakeStack, const void** bottomOld, std::size_t* sizeOld) {
#if defined(CUDACPU_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, bottomOld, sizeOld);
#else
    (void)fakeStack, (void)bottomOld, (void)sizeOld;
#endif
}

// Where a context keeps the address sanitizer's frames of its thread.
void** fakeStackOf(BlockRunner::Context& c) {
#if defined(CUDACPU_ASAN)
    return &c.fakeStack;
#else
    (void)c;
    return nullptr;
#endif
}

// The thread sanitizer keeps a context (clock and call stack) per fiber: one per stack, reused as
// the stack is. The switches order the threads of a block as they ran. A context costs the
// sanitizer more than a megabyte and several mappings, so blocks of more threads than
// kTsanFiberThreads run every thread in the worker's own context (the sanitizer sees the same
// order; only its call stacks of such threads may show frames of the block's other threads).
// The functions at the base of a fiber never return, so they are not instrumented: the calls
// they would leave on a context's call stack would pile up with every thread that reuses it.
#if defined(CUDACPU_TSAN)
#define CUDACPU_FIBER_BASE __attribute__((no_sanitize_thread))
#else
#define CUDACPU_FIBER_BASE
#endif
// The code between the start of a switch, on the stack being left, and its end on the new one:
// neither sanitizer may see its frames, which begin on one stack and end on the other.
#define CUDACPU_SWITCH_CODE CUDACPU_FIBER_BASE __attribute__((no_sanitize_address))

constexpr unsigned kTsanFiberThreads = 64;
#if defined(CUDACPU_TSAN)
constexpr bool kTsanAnnotations = true;
#else
constexpr bool kTsanAnnotations = false;
#endif

void* tsanCurrent() {
#if defined(CUDACPU_TSAN)
    return __tsan_get_current_fiber();
#else
    return nullptr;
#endif
}

void* tsanCreate() {
#if defined(CUDACPU_TSAN)
    return __tsan_create_fiber(0);
#else
    return nullptr;
#endif
}

void tsanDestroy(void* fiber) {
#if defined(CUDACPU_TSAN)
    __tsan_destroy_fiber(fiber);
#else
    (void)fiber;
#endif
}

void tsanSwitch(void* fiber) {
#if defined(CUDACPU_TSAN)
    __tsan_switch_to_fiber(fiber, 0);
#else
    (void)fiber;
#endif
}

// Switching between the threads of a block. On x86-64 a thread leaves through CUDACPU_SUSPEND
// (device.h): with the address where it goes on in rax, it jumps to cudacpuSwitchAtBarrier,
// which keeps the thread's stack, frame and instruction pointers in its slot, asks the runner
// where to go and takes the pointers that the next thread left. The runner decides on a small
// stack of its own, so that a switch writes nothing on the threads' stacks: a thread's stack is
// touched only by the frames that its kernel keeps there. No call pairs with a return across
// stacks, so the processor's predictions of returns stay right, and only the registers that the
// compiler keeps live across the switch are saved, by the compiler. Elsewhere Boost.Context
// switches.
#if defined(__x86_64__)
#if defined(CUDACPU_ASAN)
// The address sanitizer wants the runner's calls on the stack that it takes for the running one
// (below the red zone of the thread that leaves), and to hear on the new stack that the switch
// has ended.
#define CUDACPU_SWITCH_STACK   \
    "lea -128(%rsp), %rsp\n\t" \
    "and $-16, %rsp\n\t"
#define CUDACPU_SWITCH_ARRIVED \
    "mov %rsp, %rbx\n\t"       \
    "lea -128(%rsp), %rsp\n\t" \
    "and $-16, %rsp\n\t"       \
    "call cudacpuArrived\n\t"  \
    "mov %rbx, %rsp\n\t"
#else
// A thread that has never run a block has none: a barrier there is outside a kernel and only
// reports that, below the red zone.
#define CUDACPU_SWITCH_STACK                             \
    "mov cudacpuSchedulerStack@gottpoff(%rip), %rsp\n\t" \
    "mov %fs:(%rsp), %rsp\n\t"                           \
    "test %rsp, %rsp\n\t"                                \
    "jnz 1f\n\t"                                         \
    "lea -128(%rdi), %rsp\n\t"                           \
    "and $-16, %rsp\n"                                   \
    "1:\n\t"
#define CUDACPU_SWITCH_ARRIVED
#endif
// One entry per kind of switch: rax holds where the thread goes on; the runner's leave returns
// the context to take.
#define CUDACPU_SWITCH_ENTRY(name, leave, visibility)                   \
    ".p2align 4\n\t"                                                    \
    ".globl " name "\n\t" visibility ".type " name ", @function\n" name \
    ":\n\t"                                                             \
    ".cfi_startproc\n\t"                                                \
    ".cfi_undefined rip\n\t"                                            \
    "mov %rsp, %rdi\n\t"                                                \
    "mov %rax, %rsi\n\t"                                                \
    "mov %rbp, %rdx\n\t" CUDACPU_SWITCH_STACK "call " leave             \
    "\n\t"                                                              \
    "mov 8(%rax), %r12\n\t"                                             \
    "mov 16(%rax), %rbp\n\t"                                            \
    "mov (%rax), %rsp\n\t" CUDACPU_SWITCH_ARRIVED                       \
    "jmp *%r12\n\t"                                                     \
    ".cfi_endproc\n\t"                                                  \
    ".size " name ", .-" name "\n\t"
// Without the sanitizers, the common switches (from one thread of the ring to the next at a
// barrier, and past a thread that returned to the next) are decided in the entries themselves,
// on no stack at all; the runner's leave() takes the others (a block's first barrier, a barrier
// outside a kernel, the last thread's return) and every switch of the sanitizers' builds.
#if !defined(CUDACPU_ASAN) && !defined(CUDACPU_TSAN)
#define CUDACPU_FAST_SWITCH 1
// rcx: the offset of cudacpuCurrentSlot, rsi: the slot to go on in. Its thread becomes current,
// with its indices; the frames of the thread after it are prefetched (see prefetchStack).
#define CUDACPU_SWITCH_TO_NEXT                           \
    "mov %rsi, %fs:(%rcx)\n\t"                           \
    "mov cudacpuIndexVariables@gottpoff(%rip), %rdi\n\t" \
    "mov 40(%rsi), %r8\n\t"                              \
    "mov %r8, %fs:(%rdi)\n\t"                            \
    "mov 48(%rsi), %r8d\n\t"                             \
    "mov %r8d, %fs:8(%rdi)\n\t"                          \
    "mov 24(%rsi), %r8\n\t"                              \
    "mov (%r8), %r8\n\t"                                 \
    "prefetcht0 -64(%r8)\n\t"                            \
    "prefetcht0 (%r8)\n\t"                               \
    "prefetcht0 64(%r8)\n\t"                             \
    "mov 16(%rsi), %rbp\n\t"                             \
    "mov (%rsi), %rsp\n\t"                               \
    "jmp *8(%rsi)\n\t"
// rdx: the current slot, which keeps where its thread goes on.
#define CUDACPU_SWITCH_KEEP \
    "mov %rsp, (%rdx)\n\t"  \
    "mov %rax, 8(%rdx)\n\t" \
    "mov %rbp, 16(%rdx)\n\t"
#define CUDACPU_SWITCH_FUNCTION(name, visibility)                       \
    ".p2align 4\n\t"                                                    \
    ".globl " name "\n\t" visibility ".type " name ", @function\n" name \
    ":\n\t"                                                             \
    ".cfi_startproc\n\t"                                                \
    ".cfi_undefined rip\n\t"                                            \
    "mov cudacpuCurrentSlot@gottpoff(%rip), %rcx\n\t"                   \
    "mov %fs:(%rcx), %rdx\n\t"
#define CUDACPU_SWITCH_END(name) \
    ".cfi_endproc\n\t"           \
    ".size " name ", .-" name "\n\t"
asm(".text\n\t" CUDACPU_SWITCH_FUNCTION("cudacpuSwitchAtBarrier", "")
    "test %rdx, %rdx\n\t"
    "jz cudacpuSwitchAtBarrierSlow\n\t" CUDACPU_SWITCH_KEEP
    "mov 24(%rdx), %rsi\n\t" CUDACPU_SWITCH_TO_NEXT CUDACPU_SWITCH_END("cudacpuSwitchAtBarrier")
        CUDACPU_SWITCH_FUNCTION("cudacpuSwitchReturned", ".hidden cudacpuSwitchReturned\n\t")
    "mov 24(%rdx), %rsi\n\t"
    "cmp %rsi, %rdx\n\t"
    "je cudacpuSwitchReturnedSlow\n\t"
    "mov 32(%rdx), %r8\n\t"
    "mov %rsi, 24(%r8)\n\t"
    "mov %r8, 32(%rsi)\n\t" CUDACPU_SWITCH_KEEP CUDACPU_SWITCH_TO_NEXT
        CUDACPU_SWITCH_END("cudacpuSwitchReturned"));
#define CUDACPU_SLOW_ENTRY(name) name "Slow"
#define CUDACPU_SLOW_VISIBILITY(name) ".hidden " name "Slow\n\t"
#else
#define CUDACPU_SLOW_ENTRY(name) name
#define CUDACPU_SLOW_VISIBILITY(name) ""
#endif
asm(".text\n\t" CUDACPU_SWITCH_ENTRY(CUDACPU_SLOW_ENTRY("cudacpuSwitchAtBarrier"),
                                      "cudacpuLeaveAtBarrier",
                                      CUDACPU_SLOW_VISIBILITY("cudacpuSwitchAtBarrier"))
        CUDACPU_SWITCH_ENTRY(CUDACPU_SLOW_ENTRY("cudacpuSwitchReturned"), "cudacpuLeaveReturned",
                             ".hidden " CUDACPU_SLOW_ENTRY("cudacpuSwitchReturned") "\n\t")
            CUDACPU_SWITCH_ENTRY("cudacpuSwitchNativeReturned", "cudacpuLeaveNativeReturned",
                                 ".hidden cudacpuSwitchNativeReturned\n\t")
    ".p2align 4\n\t"
    ".type cudacpuFiberStart, @function\n"
    "cudacpuFiberStart:\n\t"
    ".cfi_startproc\n\t"
    ".cfi_undefined rip\n\t"
    "call cudacpuFiberEntry\n\t"
    "ud2\n\t"
    ".cfi_endproc\n\t"
    ".size cudacpuFiberStart, .-cudacpuFiberStart\n\t");

extern "C" void cudacpuFiberStart();

static_assert(offsetof(BlockRunner::Context, sp) == 0 && offsetof(BlockRunner::Context, pc) == 8 &&
                  offsetof(BlockRunner::Context, fp) == 16,
              "the layout that the switch entries read");
#if defined(CUDACPU_FAST_SWITCH)
static_assert(offsetof(BlockRunner::Slot, context) == 0 &&
                  offsetof(BlockRunner::Slot, next) == 24 &&
                  offsetof(BlockRunner::Slot, prev) == 32 &&
                  offsetof(BlockRunner::Slot, index) == 40 && offsetof(IndexVariables, thread) == 0,
              "the layout that cudacpuSwitchAtBarrier and cudacpuSwitchReturned read");
#endif

// A context that starts a fiber on the stack below `top` (16-byte aligned), as a call would.
BlockRunner::Context makeContext(char* top, std::size_t) {
    BlockRunner::Context c;
    c.sp = top;
    c.pc = reinterpret_cast<void*>(&cudacpuFiberStart);
    return c;
}
#else
CUDACPU_FIBER_BASE void fiberEntry(ctx::transfer_t t);

BlockRunner::Context makeContext(char* top, std::size_t size) {
    BlockRunner::Context c;
    c.handle = ctx::make_fcontext(top, size, &fiberEntry);
    return c;
}
#endif

// The switch on x86-64 decides on the runner's own stack (see above), except in the address
// sanitizer's build.
#if defined(__x86_64__) && !defined(CUDACPU_ASAN)
constexpr bool kSchedulerStack = true;
#else
constexpr bool kSchedulerStack = false;
#endif

}  // namespace

// The switch between two threads of a block is the whole cost of a barrier: no calls inside it.
#define CUDACPU_HOT_PATH inline __attribute__((always_inline))

// Stacks are mapped a slab at a time: every mapping costs the process one of its limited
// mappings (the sanitizers' shadow more), and blocks of 1024 threads with barriers want 1024
// stacks per worker.
constexpr std::size_t kSlabStacks = 16;

std::size_t guardBytes() {
    return std::max(kGuardBytes, static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE)));
}

struct BlockRunner::Slab {
    void* mapping = nullptr;
    std::size_t bytes = 0;

    Slab() : bytes(kSlabStacks * (kStackBytes + guardBytes())) {
        mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) fatal("cudacpu: cannot map stacks for the threads of a block\n");
    }
    ~Slab() { munmap(mapping, bytes); }
    Slab(const Slab&) = delete;
    Slab& operator=(const Slab&) = delete;
};

// A stack with a guard gap below it, so that an overflow faults instead of writing into the
// neighbouring stack.
struct BlockRunner::Stack {
    char* base = nullptr;  // the guard gap, then the stack
    std::size_t guard = 0;
    std::size_t color = 0;
    void* tsan = nullptr;

    // Stacks of the same size would put every fiber's hot frames on the same cache sets; each
    // stack's top is shifted by its own multiple of a cache line.
    Stack(const Slab& slab, std::size_t inSlab, std::size_t index)
        : guard(guardBytes()), color((index * 37 % 1024) * 64) {
        base = static_cast<char*>(slab.mapping) + inSlab * (kStackBytes + guard);
        if (mprotect(base, guard, PROT_NONE) != 0) {
            fatal("cudacpu: cannot map stacks for the threads of a block\n");
        }
    }
    ~Stack() {
        if (tsan != nullptr) tsanDestroy(tsan);
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    char* bottom() const { return base + guard; }
    std::size_t size() const { return kStackBytes; }
    char* top() const { return base + guard + kStackBytes - color; }
};

BlockRunner::BlockRunner() : _staticShared(staticThreadLocalStorage()) {}

BlockRunner::~BlockRunner() { std::free(_shared); }

BlockRunner& BlockRunner::forThisThread() {
    if (!tRunner) tRunner = std::make_unique<BlockRunner>();
    return *tRunner;
}

BlockRunner* BlockRunner::active() { return tActive; }

inline BlockRunner::Slot*& BlockRunner::current() { return cudacpuCurrentSlot; }

bool BlockRunner::inFibers() { return current() != nullptr; }

void BlockRunner::begin(LaunchState& launch) {
    _launch = &launch;
    // Exactly the size asked for, so that the address sanitizer sees accesses beyond it.
    if (_shared == nullptr || _sharedSize != launch.sharedBytes) {
        std::free(_shared);
        _shared = std::malloc(launch.sharedBytes == 0 ? 1 : launch.sharedBytes);
        _sharedSize = launch.sharedBytes;
        if (_shared == nullptr) fatal("cudacpu: cannot allocate the dynamic shared memory\n");
    }
    if (kSchedulerStack && _scheduler == nullptr) {
        _scheduler = takeStack();
        cudacpuSchedulerStack = _scheduler->top();
    }
    const dim3 b = launch.block;
    _threads = b.x * b.y * b.z;
    if (_slots.size() < _threads) _slots.resize(_threads);
    _tsanFibers = kTsanAnnotations && _threads <= kTsanFiberThreads;
    cudacpuIndexVariables.blockSize = launch.block;
    cudacpuIndexVariables.gridSize = launch.grid;
    cudacpuIndexVariables.staticShared = _staticShared.first;
    cudacpuIndexVariables.staticSharedSize = _staticShared.second;
    cudacpuIndexVariables.dynamicShared = reinterpret_cast<std::uintptr_t>(_shared);
    cudacpuIndexVariables.dynamicSharedSize = _sharedSize;
}

void BlockRunner::end() {
    _launch = nullptr;
    cudacpuIndexVariables.staticSharedSize = 0;
    cudacpuIndexVariables.dynamicSharedSize = 0;
}

void BlockRunner::run() { runUpTo(_threads); }

bool BlockRunner::runFirstThread() {
    runUpTo(1);
    return !_fiberMode;
}

// Leaves the stack of the running thread (or of the fiber whose thread has returned).
template <Leave kind>
CUDACPU_HOT_PATH void suspend(BlockRunner& runner) {
#if defined(__x86_64__)
    (void)runner;
    if constexpr (kind == Leave::Barrier) {
        CUDACPU_SUSPEND("*cudacpuSwitchAtBarrier@GOTPCREL(%%rip)");
    } else if constexpr (kind == Leave::Returned) {
        CUDACPU_SUSPEND("cudacpuSwitchReturned");
    } else {
        CUDACPU_SUSPEND("cudacpuSwitchNativeReturned");
    }
#else
    BlockRunner::Context* save = nullptr;
    BlockRunner::Context* to = runner.leave<kind>(&save);
    if (to == save) return;
    const ctx::transfer_t t = ctx::jump_fcontext(to->handle, &save->handle);
    *static_cast<void**>(t.data) = t.fctx;
    tActive->arrived();
#endif
}

void BlockRunner::runUpTo(unsigned end) {
    _end = end;
    _fiberMode = false;
    current() = nullptr;
    tActive = this;
    _nativeTsan = tsanCurrent();
    // The threads run as plain calls on the worker's own stack until one of them reaches a
    // barrier; that one waits there, and the threads after it start on fibers.
    try {
        (void)_launch->call->runPlain(_launch->call->frame, uint3{0, 0, 0}, _end, &_fiberMode);
    } catch (...) {
        _launch->failed.store(true, std::memory_order_relaxed);
    }
    if (_fiberMode) {
        // The thread on the worker's stack has returned; the others run on, and the last of them
        // to return comes back here.
        suspend<Leave::NativeReturned>(*this);
        _native->context = _aside.context;
        _native->fiber = _aside.fiber;
    }
    current() = nullptr;
    tActive = nullptr;
}

void BlockRunner::runRows(const uint3* blocks, std::size_t count) {
    const KernelCall& call = *_launch->call;
    const dim3 b = _launch->block;
    tActive = this;
    _rows = true;
    _fiberMode = false;
    try {
        for (unsigned z = 0; z < b.z; ++z) {
            for (unsigned y = 0; y < b.y; ++y) {
                // Thread 0 of every block has run already.
                const bool firstRow = y == 0 && z == 0;
                call.runRow(call.frame, blocks, count, y, z, firstRow ? 1u : 0u);
                if (_launch->failed.load(std::memory_order_relaxed)) break;
            }
        }
    } catch (...) {
        _launch->failed.store(true, std::memory_order_relaxed);
    }
    _rows = false;
    tActive = nullptr;
}

// The first barrier of the block, reached by a thread that runs as a plain call on the worker's
// stack: it waits there, and it and the threads after it, none started yet, make the ring; the
// others get their fibers now. (The threads before it have returned.)
BlockRunner::Slot* BlockRunner::firstBarrier() {
    if (_rows) {
        fatal(
            "cudacpu: __syncthreads() reached by a thread whose block's first thread had returned "
            "without reaching a barrier; the block's threads were run as plain calls\n");
    }
    _fiberMode = true;
    const dim3 b = _launch->block;
    Slot* slots = _slots.data();
    if (b.x != _indexed.x || b.y != _indexed.y || b.z != _indexed.z) {
        std::size_t i = 0;
        for (unsigned z = 0; z < b.z; ++z)
            for (unsigned y = 0; y < b.y; ++y)
                for (unsigned x = 0; x < b.x; ++x) slots[i++].index = uint3{x, y, z};
        _indexed = b;
    }
    const uint3 me = threadIdx;
    Slot& native = slots[(me.z * b.y + me.y) * b.x + me.x];
    _aside = native;
    native.fiber = nullptr;
    native.context = Context{};
    Slot* prev = &native;
    Slot* const end = slots + _threads;
    for (Slot* s = &native + 1; s != end; ++s) {
        s->prev = prev;
        prev->next = s;
        prev = s;
        if (s->fiber == nullptr || (kTsanAnnotations && _tsanFibers && s->fiber->tsan == nullptr)) {
            giveFiber(*s);
        }
    }
    prev->next = &native;
    native.prev = prev;
    _native = &native;
    current() = &native;
    return &native;
}

// A slot gets a fiber the first time that one of its threads starts on one.
__attribute__((noinline)) void BlockRunner::giveFiber(Slot& s) {
    if (s.fiber == nullptr) {
        s.fiber = takeStack();
        s.context = makeContext(s.fiber->top(), s.fiber->size() - s.fiber->color);
    }
    if (kTsanAnnotations && _tsanFibers && s.fiber->tsan == nullptr) s.fiber->tsan = tsanCreate();
}

BlockRunner::Stack* BlockRunner::takeStack() {
    if (_unusedStacks == 0) {
        _slabs.push_back(std::make_unique<Slab>());
        for (std::size_t i = 0; i < kSlabStacks; ++i) {
            _stacks.push_back(std::make_unique<Stack>(*_slabs.back(), i, _stacks.size()));
        }
        _unusedStacks = kSlabStacks;
    }
    return _stacks[_stacks.size() - _unusedStacks--].get();
}

// The thread after the next one will want its frames soon: with hundreds of threads in a block
// they are no longer in the core's first cache. On x86-64 the kernel's frame lies around the
// stack pointer (its red zone below, what its prologue saved above).
CUDACPU_HOT_PATH void prefetchStack(const BlockRunner::Context& context) {
#if defined(__x86_64__)
    // A prefetch never faults, so a context not set yet needs no test.
    const auto p = reinterpret_cast<std::uintptr_t>(context.sp);
    __builtin_prefetch(reinterpret_cast<const void*>(p - 64));
    __builtin_prefetch(reinterpret_cast<const void*>(p));
    __builtin_prefetch(reinterpret_cast<const void*>(p + 64));
#else
    __builtin_prefetch(context.handle);
#endif
}

// Tells the sanitizers that the thread of slot `from` (or the worker's stack after its thread,
// as `native`) goes on in slot `to` (null: the worker's stack).
template <Leave kind>
CUDACPU_HOT_PATH void BlockRunner::switchTo(Slot* from, const Slot* to) {
#if defined(CUDACPU_ASAN) || !defined(__x86_64__)
    _fromNative = kind != Leave::Returned && from == _native;
    _switching = true;
#endif
    void** fakeStackSave = fakeStackOf(kind == Leave::NativeReturned ? _base : from->context);
    if (to != nullptr && to->fiber != nullptr) {
        startSwitch(fakeStackSave, to->fiber->bottom(), to->fiber->size());
        if (kTsanAnnotations && _tsanFibers) tsanSwitch(to->fiber->tsan);
    } else {
        startSwitch(fakeStackSave, _nativeBottom, _nativeSize);
        if (kTsanAnnotations && _tsanFibers) tsanSwitch(_nativeTsan);
    }
}

template <Leave kind>
CUDACPU_SWITCH_CODE BlockRunner::Context* BlockRunner::leave(Context** save) {
    Slot* me = current();
    if (kind == Leave::Barrier && me == nullptr) me = firstBarrier();
    // Every thread waits at a barrier by handing over to the next one of the ring: when the last
    // thread of the block arrives, the next is the first to have arrived, and the block goes on
    // past the barrier in the same order.
    Slot* const next = me->next;
    if (kind != Leave::Barrier) {
        me->prev->next = next;
        next->prev = me->prev;
    }
    *save = kind == Leave::NativeReturned ? &_base : &me->context;
    if (next == me) {
        if (kind != Leave::Returned) return *save;  // alone: goes on at once
        // The last thread of the block has returned: back to the worker's stack (runUpTo).
        switchTo<kind>(me, nullptr);
        current() = nullptr;
        return &_base;
    }
    switchTo<kind>(me, next);
    current() = next;
    cudacpuIndexVariables.thread = next->index;
    prefetchStack(next->next->context);
    return &next->context;
}

CUDACPU_SWITCH_CODE void BlockRunner::arrived() {
    if (!_switching) return;
    _switching = false;
    const void* bottom = nullptr;
    std::size_t size = 0;
    void** fakeStack = fakeStackOf(current() != nullptr ? current()->context : _base);
    finishSwitch(fakeStack != nullptr ? *fakeStack : nullptr, &bottom, &size);
    if (_fromNative) {
        _nativeBottom = bottom;
        _nativeSize = size;
    }
    _fromNative = false;
}

// A fiber runs thread after thread of its slot: each time its thread has returned, it waits
// until a later block needs the slot on a fiber.
CUDACPU_FIBER_BASE void BlockRunner::runFiber() {
    for (;;) {
        // After a failure the threads that have not started yet do not start.
        if (!_launch->failed.load(std::memory_order_relaxed)) {
            try {
                _launch->call->invoke(_launch->call->frame);
            } catch (...) {
                // An exception cannot cross the fiber; it fails the launch as a fault fails a
                // kernel.
                _launch->failed.store(true, std::memory_order_relaxed);
            }
        }
        suspend<Leave::Returned>(*this);
    }
}

}  // namespace detail
}  // namespace cudacpu

#if defined(__x86_64__)
namespace {
using cudacpu::detail::BlockRunner;
using cudacpu::detail::Leave;

// Keeps the context of the thread that leaves, as the switch hands it over.
template <Leave kind>
CUDACPU_HOT_PATH void* keepAndLeave(BlockRunner& runner, void* sp, void* pc, void* fp) {
    BlockRunner::Context* save = nullptr;
    BlockRunner::Context* to = runner.leave<kind>(&save);
    save->sp = sp;
    save->pc = pc;
    save->fp = fp;
    return to;
}

// The first barrier of a block is a call of its own, so that the switches after it need no
// registers saved.
CUDACPU_SWITCH_CODE __attribute__((noinline)) void* leaveFirst(BlockRunner& runner, void* sp,
                                                               void* pc, void* fp) {
    return keepAndLeave<Leave::Barrier>(runner, sp, pc, fp);
}

template <Leave kind>
CUDACPU_HOT_PATH void* leaveWith(BlockRunner& runner, void* sp, void* pc, void* fp) {
    if (kind == Leave::Barrier && !runner.inFibers()) return leaveFirst(runner, sp, pc, fp);
    return keepAndLeave<kind>(runner, sp, pc, fp);
}
}  // namespace
#endif

// Where the stack switches of cudacpuSwitchAtBarrier and the fibers' first frames call in.
extern "C" {
#if defined(__x86_64__)
CUDACPU_SWITCH_CODE __attribute__((visibility("hidden"))) void* cudacpuLeaveAtBarrier(void* sp,
                                                                                      void* pc,
                                                                                      void* fp) {
    cudacpu::detail::BlockRunner* runner = cudacpu::detail::tActive;
    if (runner == nullptr) {
        cudacpu::detail::fatal(
            "cudacpu: __syncthreads() called outside a kernel: there is no block to wait for\n");
    }
    return leaveWith<cudacpu::detail::Leave::Barrier>(*runner, sp, pc, fp);
}

CUDACPU_SWITCH_CODE __attribute__((visibility("hidden"))) void* cudacpuLeaveReturned(void* sp,
                                                                                     void* pc,
                                                                                     void* fp) {
    return leaveWith<cudacpu::detail::Leave::Returned>(*cudacpu::detail::tActive, sp, pc, fp);
}

CUDACPU_SWITCH_CODE __attribute__((visibility("hidden"))) void* cudacpuLeaveNativeReturned(
    void* sp, void* pc, void* fp) {
    return leaveWith<cudacpu::detail::Leave::NativeReturned>(*cudacpu::detail::tActive, sp, pc, fp);
}
#endif

CUDACPU_SWITCH_CODE __attribute__((visibility("hidden"))) void cudacpuArrived() {
    cudacpu::detail::tActive->arrived();
}

CUDACPU_FIBER_BASE __attribute__((visibility("hidden"), noreturn)) void cudacpuFiberEntry() {
    cudacpu::detail::tActive->runFiber();
}
}

#if defined(__x86_64__)
#else
namespace cudacpu {
namespace detail {
namespace {
CUDACPU_FIBER_BASE void fiberEntry(ctx::transfer_t t) {
    *static_cast<void**>(t.data) = t.fctx;
    tActive->arrived();
    tActive->runFiber();
}
}  // namespace
}  // namespace detail
}  // namespace cudacpu

void cudacpuBarrier() {
    cudacpu::detail::BlockRunner* runner = cudacpu::detail::tActive;
    if (runner == nullptr) {
        cudacpu::detail::fatal(
            "cudacpu: __syncthreads() called outside a kernel: there is no block to wait for\n");
    }
    cudacpu::detail::suspend<cudacpu::detail::Leave::Barrier>(*runner);
}
#endif
