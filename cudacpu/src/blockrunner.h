// Runs the threads of blocks on the calling worker thread, one block at a time.
//
// A block of one row of threads runs as plain calls on the worker's own stack: thread 0, then
// thread 1, and so on. When a thread reaches __syncthreads the block switches to fibers: the
// waiting thread stays where it is (on the worker's stack), the threads after it start on fibers,
// and each barrier hands over from one thread to the next in index order, until every thread
// still running has arrived. Threads that have returned no longer count, so a barrier that some
// threads skip cannot deadlock. Kernels without barriers cost no fiber at all, and nothing is run
// on a guess.
//
// Blocks of several rows run thread 0 alone first. If it reaches a barrier the block goes on as
// above. If it returns without one, the block is taken to have no barriers (on a GPU a barrier
// is either reached by all threads of a block or by none) and its other threads run in rows
// interleaved with the neighbouring blocks' (runRows); a barrier reached there after all ends
// the process with a message rather than run the block wrongly.
#pragma once

#include "state.h"

#include <cudacpu/launch.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define CUDACPU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CUDACPU_ASAN 1
#endif
#endif

namespace cudacpu {
namespace detail {

// Read by every worker of the launch, and on a line of its own: the stack that holds it is the
// launching thread's, which goes on working.
struct alignas(64) LaunchState {
    const KernelCall* call = nullptr;
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes = 0;
    Device* device = nullptr;
    std::atomic<bool> failed{false};
};

// Why a thread of a block leaves its stack.
enum class Leave {
    Barrier,         // it waits at a barrier
    Returned,        // the thread on a fiber has returned; the fiber waits for its next thread
    NativeReturned,  // the thread on the worker's stack has returned; the block goes on
};

// Each worker's runner is written at every switch: a line of its own, shared with no other.
class alignas(64) BlockRunner {
  public:
    BlockRunner();
    ~BlockRunner();
    BlockRunner(const BlockRunner&) = delete;
    BlockRunner& operator=(const BlockRunner&) = delete;

    // The runner of the calling thread, created on first use.
    static BlockRunner& forThisThread();
    // The runner whose block is running on the calling thread, or null outside a kernel.
    static BlockRunner* active();

    // Prepares the runner for blocks of a launch (dynamic shared memory of the launch's size).
    void begin(LaunchState& launch);
    // Runs the block whose index blockIdx holds; returns when all its threads have returned.
    void run();
    // Runs thread 0 of that block. When it reaches a barrier the whole block runs and false is
    // returned; true means the other threads of the block are still to run (runRows).
    bool runFirstThread();
    // Runs every thread but thread 0 of blocks whose thread 0 returned without a barrier, as
    // plain calls on the worker's own stack, row after row across the blocks: row y of each block,
    // then row y + 1. Their threads cannot tell (a block without barriers shares nothing among
    // its threads), and rows that continue each other read memory in longer runs.
    // A barrier reached here ends the process with a message: the guess that the block has none
    // was wrong, and its threads cannot wait.
    void runRows(const uint3* blocks, std::size_t count);
    void end();

    // Where a thread goes on: on x86-64 its stack, instruction and frame pointers (the switch in
    // blockrunner.cpp relies on this layout), elsewhere a Boost.Context handle.
    struct Context {
#if defined(__x86_64__)
        void* sp = nullptr;
        void* pc = nullptr;
        void* fp = nullptr;
#else
        void* handle = nullptr;
#endif
#if defined(CUDACPU_ASAN)
        void* fakeStack = nullptr;  // the address sanitizer's frames of the thread
#endif
    };

    // Decides where the running thread that leaves its stack for the given reason goes on:
    // returns the context to take (`*save` itself when the thread goes on at once) and sets
    // `*save` to where the context being left is to be kept.
    template <Leave kind>
    Context* leave(Context** save);
    // Whether the block's threads run as fibers (since a barrier).
    static bool inFibers();
    // Runs on the stack just taken.
    void arrived();
    // A fiber's life: the threads of its slot, one after another.
    [[noreturn]] void runFiber();

    void* sharedMemory() const { return _shared; }
    Device* device() const { return _launch ? _launch->device : nullptr; }

    struct Stack;
    struct Slab;

    // A thread of the block, on a line of its own: the slots of a block lie side by side, in the
    // order the switches visit them. The switch entries read context, next, prev and index
    // (offsets checked in blockrunner.cpp).
    struct alignas(64) Slot {
        Context context;       // where the thread, or the fiber waiting for one, goes on
        Slot* next = nullptr;  // the ring of the threads that have not returned, in index order
        Slot* prev = nullptr;
        uint3 index{};
        Stack* fiber = nullptr;  // null: none yet, or the slot's thread is on the worker's stack
    };

  private:
    Slot* firstBarrier();
    void giveFiber(Slot& slot);
    Stack* takeStack();
    template <Leave kind>
    void switchTo(Slot* from, const Slot* to);
    void runUpTo(unsigned end);

    LaunchState* _launch = nullptr;
    void* _shared = nullptr;
    std::size_t _sharedSize = 0;
    // The worker's static thread-local storage (start, size): see staticThreadLocalStorage.
    std::pair<std::uintptr_t, std::uintptr_t> _staticShared;

    std::vector<std::unique_ptr<Slab>> _slabs;
    std::vector<std::unique_ptr<Stack>> _stacks;
    std::size_t _unusedStacks = 0;  // at the end of _stacks

    // One slot per thread of the block, by linear index. A slot gets a fiber of its own the first
    // time one of its threads starts on one, and keeps it: the fiber then runs that thread of
    // every block that needs fibers.
    std::vector<Slot> _slots;
    dim3 _indexed{0, 0, 0};  // the block shape whose thread indices the slots hold

    unsigned _threads = 0;
    unsigned _end = 0;  // threads of the block that this run may start as plain calls
    bool _fiberMode = false;
    bool _rows = false;
    // The slot whose thread runs (cudacpuCurrentSlot, of the worker thread); null before the
    // first barrier and after the block.
    static Slot*& current();
    Slot* _native = nullptr;  // the slot of the thread that runs on the worker's own stack
    // The worker's stack once its thread has returned, where the block ends.
    Context _base;
    Slot _aside;                  // the native slot's own fiber, set aside for the block
    Stack* _scheduler = nullptr;  // where a switch decides where to go on (x86-64)

    bool _switching = false;   // a switch has started and not yet arrived
    bool _fromNative = false;  // the switch in progress leaves the worker's stack
    const void* _nativeBottom = nullptr;
    std::size_t _nativeSize = 0;
    void* _nativeTsan = nullptr;
    bool _tsanFibers = false;  // this launch's fibers have sanitizer contexts of their own
};

}  // namespace detail
}  // namespace cudacpu
