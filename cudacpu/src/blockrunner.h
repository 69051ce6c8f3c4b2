// Runs the threads of blocks on the calling worker thread, one block at a time.
//
// A block of one row of threads runs as plain calls on the worker's own stack: thread 0, then
// thread 1, and so on. When a thread reaches __syncthreads the block switches to fibers: the
// waiting thread stays where it is (on the worker's stack), every thread not yet started gets a
// fiber of its own, and each barrier hands over from one to the next until every thread still
// running has arrived. Threads that have returned no longer count, so a barrier that some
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
#include <memory>
#include <vector>

namespace cudacpu {
namespace detail {

struct LaunchState {
    const KernelCall* call = nullptr;
    dim3 grid;
    dim3 block;
    std::size_t sharedBytes = 0;
    Device* device = nullptr;
    std::atomic<bool> failed{false};
};

class BlockRunner {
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

    void barrier();
    // Where a new fiber begins.
    [[noreturn]] void startFiber();
    void* sharedMemory() const { return _shared; }
    Device* device() const { return _launch ? _launch->device : nullptr; }

    struct Fiber;
    struct Stack;
    struct Slab;

  private:
    enum class From { Native, Suspended, Finished };

    [[noreturn]] void runThreads();
    [[noreturn]] void finish();
    int pickNext();
    int makeFiber();
    void release(int fiber);
    void switchTo(int fiber, bool finishing);
    void resumed();
    uint3 takeNext();
    void runUpTo(unsigned end);
    // The fiber slot of the thread that runs on the worker's own stack.
    int nativeSlot() const { return static_cast<int>(_threads); }

    LaunchState* _launch = nullptr;
    void* _shared = nullptr;
    std::size_t _sharedSize = 0;

    std::vector<std::unique_ptr<Slab>> _slabs;
    std::vector<std::unique_ptr<Stack>> _stacks;
    std::vector<Stack*> _freeStacks;
    std::vector<Fiber> _fibers;
    std::vector<int> _freeFibers;
    int _unusedFibers = 0;  // fibers above this index have not been used in this block

    unsigned _threads = 0;
    unsigned _end = 0;  // threads of the block that this run may start
    unsigned _next = 0;
    uint3 _nextIndex{};
    bool _fiberMode = false;
    bool _rows = false;
    std::vector<int> _ready;
    std::size_t _readyHead = 0;
    std::vector<int> _arrived;
    int _current = -1;

    From _from = From::Native;
    int _fromFiber = -1;
    const void* _nativeBottom = nullptr;
    std::size_t _nativeSize = 0;
    void* _nativeTsan = nullptr;
    bool _tsanFibers = false;  // this launch's fibers have sanitizer contexts of their own
};

}  // namespace detail
}  // namespace cudacpu
