// A function run on a stack of its own, so that a machine can stop the
// program where it waits and a test can go on, then resume it or drop it.
// A dropped fiber is never unwound: the program holds nothing that needs it.
#pragma once

#include <stddef.h>
#include <ucontext.h>

#include <memory>

namespace tavlin {

class Fiber {
public:
    using Entry = void (*)(void* context);

    Fiber(Entry entry, void* context, size_t stackSize = 512 * 1024);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the fiber until it suspends or its entry returns.
    void resume();
    // From inside the fiber: back to whoever resumed it.
    void suspend();

    bool running() const { return inside_; }
    bool finished() const { return finished_; }

private:
    static void trampoline(unsigned high, unsigned low);

    Entry entry_;
    void* context_;
    size_t stackSize_;
    std::unique_ptr<char[]> stack_;
    ucontext_t fiberContext_{};
    ucontext_t callerContext_{};
    bool inside_ = false;
    bool finished_ = false;
    // For the address sanitizer's stack bookkeeping.
    void* fakeStack_ = nullptr;
    const void* callerStackBottom_ = nullptr;
    size_t callerStackSize_ = 0;
};

} // namespace tavlin
