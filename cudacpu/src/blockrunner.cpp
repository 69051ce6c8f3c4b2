#include "blockrunner.h"

#include <cudacpu/device.h>

#include <sys/mman.h>
#include <unistd.h>
#include <boost/context/detail/fcontext.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define CUDACPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CUDACPU_ASAN 1
#endif
#endif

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

// Switching between the threads of a block. On x86-64 a switch saves the registers that a call
// preserves on the stack being left and takes the other stack: no more, since device code
// leaves the floating-point control state as it found it (which Boost.Context's switch saves and
// restores at every switch, at several times the cost). Elsewhere Boost.Context switches.
// switchContext(save, to) stores in *save the context to come back to, then goes on at `to`.
#if defined(__x86_64__)
extern "C" void cudacpuSwitchStacks(void** save, void* to);
extern "C" void cudacpuFiberTrampoline();
asm(R"(
    .text
    .p2align 4
    .globl cudacpuSwitchStacks
    .hidden cudacpuSwitchStacks
    .type cudacpuSwitchStacks, @function
cudacpuSwitchStacks:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size cudacpuSwitchStacks, .-cudacpuSwitchStacks

    .p2align 4
    .globl cudacpuFiberTrampoline
    .hidden cudacpuFiberTrampoline
    .type cudacpuFiberTrampoline, @function
cudacpuFiberTrampoline:
    .cfi_startproc
    .cfi_undefined rip
    call *%r12
    ud2
    .cfi_endproc
    .size cudacpuFiberTrampoline, .-cudacpuFiberTrampoline
)");

CUDACPU_FIBER_BASE void fiberEntry();

// A context that starts fiberEntry on the stack below `top` (16-byte aligned): what
// cudacpuSwitchStacks pops, then the trampoline as the return address.
void* makeContext(char* top, std::size_t) {
    auto* frame = reinterpret_cast<void**>(top - 16) - 7;
    frame[0] = nullptr;                                           // r15
    frame[1] = nullptr;                                           // r14
    frame[2] = nullptr;                                           // r13
    frame[3] = reinterpret_cast<void*>(&fiberEntry);              // r12
    frame[4] = nullptr;                                           // rbx
    frame[5] = nullptr;                                           // rbp
    frame[6] = reinterpret_cast<void*>(&cudacpuFiberTrampoline);  // return address
    return frame;
}

inline __attribute__((always_inline)) void switchContext(void** save, void* to) {
    cudacpuSwitchStacks(save, to);
}
#else
CUDACPU_FIBER_BASE void fiberEntry(ctx::transfer_t t);

void* makeContext(char* top, std::size_t size) {
    return ctx::make_fcontext(top, size, &fiberEntry);
}

inline __attribute__((always_inline)) void switchContext(void** save, void* to) {
    const ctx::transfer_t t = ctx::jump_fcontext(to, save);
    *static_cast<void**>(t.data) = t.fctx;
}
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

struct BlockRunner::Fiber {
    void* context = nullptr;
    Stack* stack = nullptr;
    uint3 thread{};
    void* fakeStack = nullptr;
};

BlockRunner::BlockRunner() = default;

BlockRunner::~BlockRunner() { std::free(_shared); }

BlockRunner& BlockRunner::forThisThread() {
    if (!tRunner) tRunner = std::make_unique<BlockRunner>();
    return *tRunner;
}

BlockRunner* BlockRunner::active() { return tActive; }

void BlockRunner::begin(LaunchState& launch) {
    _launch = &launch;
    // Exactly the size asked for, so that the address sanitizer sees accesses beyond it.
    if (_shared == nullptr || _sharedSize != launch.sharedBytes) {
        std::free(_shared);
        _shared = std::malloc(launch.sharedBytes == 0 ? 1 : launch.sharedBytes);
        _sharedSize = launch.sharedBytes;
        if (_shared == nullptr) fatal("cudacpu: cannot allocate the dynamic shared memory\n");
    }
    const dim3 b = launch.block;
    _threads = b.x * b.y * b.z;
    if (_fibers.size() < _threads + 1) _fibers.resize(_threads + 1);
    _tsanFibers = kTsanAnnotations && _threads <= kTsanFiberThreads;
    cudacpuIndexVariables.blockSize = launch.block;
    cudacpuIndexVariables.gridSize = launch.grid;
}

void BlockRunner::end() { _launch = nullptr; }

CUDACPU_HOT_PATH uint3 BlockRunner::takeNext() {
    const uint3 index = _nextIndex;
    ++_next;
    const dim3 b = _launch->block;
    if (++_nextIndex.x == b.x) {
        _nextIndex.x = 0;
        if (++_nextIndex.y == b.y) {
            _nextIndex.y = 0;
            ++_nextIndex.z;
        }
    }
    return index;
}

void BlockRunner::run() { runUpTo(_threads); }

bool BlockRunner::runFirstThread() {
    runUpTo(1);
    return !_fiberMode;
}

void BlockRunner::runUpTo(unsigned end) {
    _end = end;
    _next = 0;
    _nextIndex = uint3{0, 0, 0};
    _fiberMode = false;
    _ready.clear();
    _readyHead = 0;
    _arrived.clear();
    _freeFibers.clear();
    _unusedFibers = 0;

    tActive = this;
    _nativeTsan = tsanCurrent();
    // The threads run as plain calls on the worker's own stack until one of them reaches a
    // barrier; that one waits there in the slot after the fibers'.
    const int native = nativeSlot();
    _current = native;
    Fiber& n = _fibers[static_cast<std::size_t>(native)];
    n.stack = nullptr;
    n.fakeStack = nullptr;
    n.thread = takeNext();
    try {
        (void)_launch->call->runPlain(_launch->call->frame, n.thread, _end, &_fiberMode);
    } catch (...) {
        _launch->failed.store(true, std::memory_order_relaxed);
    }
    // The block's other threads wait at a barrier or have not started: they run to their end,
    // and the last to return comes back here.
    if (_fiberMode) {
        for (int next = pickNext(); next >= 0; next = pickNext()) switchTo(next, false);
    }
    _current = -1;
    tActive = nullptr;
}

void BlockRunner::runRows(const uint3* blocks, std::size_t count) {
    const KernelCall& call = *_launch->call;
    const dim3 b = _launch->block;
    tActive = this;
    _rows = true;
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

int BlockRunner::makeFiber() {
    int index;
    if (_freeFibers.empty()) {
        index = _unusedFibers++;
    } else {
        index = _freeFibers.back();
        _freeFibers.pop_back();
    }
    Fiber& f = _fibers[static_cast<std::size_t>(index)];
    if (_freeStacks.empty()) {
        _slabs.push_back(std::make_unique<Slab>());
        for (std::size_t i = 0; i < kSlabStacks; ++i) {
            _stacks.push_back(std::make_unique<Stack>(*_slabs.back(), i, _stacks.size()));
            _freeStacks.push_back(_stacks.back().get());
        }
    }
    f.stack = _freeStacks.back();
    _freeStacks.pop_back();
    if (_tsanFibers && f.stack->tsan == nullptr) f.stack->tsan = tsanCreate();
#if defined(CUDACPU_ASAN)
    // Frames that a finished fiber left behind are still poisoned.
    __asan_unpoison_memory_region(f.stack->bottom(), f.stack->size());
#endif
    f.context = makeContext(f.stack->top(), f.stack->size() - f.stack->color);
    f.thread = takeNext();
    f.fakeStack = nullptr;
    return index;
}

CUDACPU_HOT_PATH void BlockRunner::release(int fiber) {
    Fiber& f = _fibers[static_cast<std::size_t>(fiber)];
    _freeStacks.push_back(f.stack);
    f.stack = nullptr;
    f.context = nullptr;
    _freeFibers.push_back(fiber);
}

CUDACPU_FIBER_BASE void BlockRunner::startFiber() {
    resumed();
    runThreads();
}

// Runs on the fiber that has just been switched to: stores what the fiber before it left behind.
CUDACPU_HOT_PATH void BlockRunner::resumed() {
    Fiber& me = _fibers[static_cast<std::size_t>(_current)];
    const void* bottom = nullptr;
    std::size_t size = 0;
    finishSwitch(me.fakeStack, &bottom, &size);
    switch (_from) {
        case From::Native:
            _nativeBottom = bottom;
            _nativeSize = size;
            break;
        case From::Suspended:
            break;
        case From::Finished:
            release(_fromFiber);
            break;
    }
    cudacpuIndexVariables.thread = me.thread;
}

CUDACPU_FIBER_BASE void BlockRunner::runThreads() {
    try {
        _launch->call->invoke(_launch->call->frame);
    } catch (...) {
        // An exception cannot cross the fiber; it fails the launch as a fault fails a kernel.
        _launch->failed.store(true, std::memory_order_relaxed);
    }
    finish();
}

// The next fiber to run: one that waits to go on in this phase, else a thread not yet started,
// else, when every thread still running has arrived at the barrier, the first of those.
CUDACPU_HOT_PATH int BlockRunner::pickNext() {
    if (_readyHead < _ready.size()) return _ready[_readyHead++];
    if (_next < _end && !_launch->failed.load(std::memory_order_relaxed)) return makeFiber();
    if (!_arrived.empty()) {
        _ready.swap(_arrived);
        _arrived.clear();
        _readyHead = 1;
        return _ready[0];
    }
    return -1;
}

CUDACPU_FIBER_BASE void BlockRunner::finish() {
    const int next = pickNext();
    if (next >= 0) {
        switchTo(next, true);
    } else {
        // Every other thread has returned: back to the worker's stack (runUpTo).
        _from = From::Finished;
        _fromFiber = _current;
        _current = nativeSlot();
        startSwitch(nullptr, _nativeBottom, _nativeSize);
        if (_tsanFibers) tsanSwitch(_nativeTsan);
        void* unused = nullptr;
        switchContext(&unused, _fibers[static_cast<std::size_t>(_current)].context);
    }
    fatal("cudacpu: a finished thread was resumed\n");
}

void BlockRunner::barrier() {
    if (_rows) {
        fatal(
            "cudacpu: __syncthreads() reached by a thread whose block's first thread had returned "
            "without reaching a barrier; the block's threads were run as plain calls\n");
    }
    if (!_fiberMode) {
        // The plain calls stop after this thread: it waits on the worker's stack, and the
        // threads after it start as fibers.
        _fiberMode = true;
        _end = _threads;
        const uint3 me = threadIdx;
        const dim3 b = _launch->block;
        _fibers[static_cast<std::size_t>(_current)].thread = me;
        _next = (me.z * b.y + me.y) * b.x + me.x;
        _nextIndex = me;
        (void)takeNext();
    }
    _arrived.push_back(_current);
    const int next = pickNext();
    if (next != _current) switchTo(next, false);
}

CUDACPU_HOT_PATH void BlockRunner::switchTo(int fiber, bool finishing) {
    const int native = nativeSlot();
    _from = finishing ? From::Finished : _current == native ? From::Native : From::Suspended;
    _fromFiber = _current;
    Fiber& to = _fibers[static_cast<std::size_t>(fiber)];
    void** save = finishing ? nullptr : &_fibers[static_cast<std::size_t>(_current)].fakeStack;
    if (fiber == native) {
        startSwitch(save, _nativeBottom, _nativeSize);
        if (_tsanFibers) tsanSwitch(_nativeTsan);
    } else {
        startSwitch(save, to.stack->bottom(), to.stack->size());
        if (_tsanFibers) tsanSwitch(to.stack->tsan);
    }
    void* unused = nullptr;
    void** back = finishing ? &unused : &_fibers[static_cast<std::size_t>(_current)].context;
    _current = fiber;
    switchContext(back, to.context);
    resumed();
}

}  // namespace detail
}  // namespace cudacpu

namespace cudacpu {
namespace detail {
namespace {

// A new fiber of the runner that is switching to it.
#if defined(__x86_64__)
CUDACPU_FIBER_BASE void fiberEntry() { tActive->startFiber(); }
#else
CUDACPU_FIBER_BASE void fiberEntry(ctx::transfer_t t) {
    *static_cast<void**>(t.data) = t.fctx;
    tActive->startFiber();
}
#endif

}  // namespace
}  // namespace detail
}  // namespace cudacpu

void __syncthreads() {
    cudacpu::detail::BlockRunner* runner = cudacpu::detail::tActive;
    if (runner == nullptr) {
        cudacpu::detail::fatal(
            "cudacpu: __syncthreads() called outside a kernel: there is no block to wait for\n");
    }
    runner->barrier();
}
