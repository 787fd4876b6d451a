/*
 * Runs a function on a stack of its own by switching between two saved contexts. resume stores the
 * caller in callerContext_ and enters the fiber; suspend, or the entry's return inside trampoline,
 * leaves through that same record. Each switch is bracketed by a start and a finish call that tell
 * the address sanitizer which stack is in use; in other builds both do nothing.
 */
#include "platform/software/fiber.h"

#include <stdint.h>

#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define TAVLIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVLIN_ASAN 1
#endif
#endif

#if defined(TAVLIN_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace tavlin {

namespace {

#if defined(TAVLIN_ASAN)
void startSwitch(void** fakeStack, const void* bottom, size_t size)
{
    __sanitizer_start_switch_fiber(fakeStack, bottom, size);
}
void finishSwitch(void* fakeStack, const void** bottom, size_t* size)
{
    __sanitizer_finish_switch_fiber(fakeStack, bottom, size);
}
#else
void startSwitch(void**, const void*, size_t) {}
void finishSwitch(void*, const void**, size_t*) {}
#endif

} // namespace

Fiber::Fiber(Entry entry, void* context, size_t stackSize)
    : entry_(entry), context_(context), stackSize_(stackSize), stack_(new char[stackSize])
{
    if (getcontext(&fiberContext_) != 0) {
        throw std::runtime_error("getcontext failed");
    }
    fiberContext_.uc_stack.ss_sp = stack_.get();
    fiberContext_.uc_stack.ss_size = stackSize_;
    // With no successor context, returning from trampoline would end the thread, so it leaves by
    // setcontext instead.
    fiberContext_.uc_link = nullptr;
    const auto self = reinterpret_cast<uintptr_t>(this);
    // makecontext passes int-sized arguments, so the pointer travels in halves: 0x00007F1234567890
    // goes as 0x00007F12 and 0x34567890.
    makecontext(&fiberContext_, reinterpret_cast<void (*)()>(&Fiber::trampoline), 2, static_cast<unsigned>(self >> 32),
                static_cast<unsigned>(self & 0xFFFFFFFFu));
}

Fiber::~Fiber()
{
#if defined(TAVLIN_ASAN)
    // The abandoned frames leave poisoned redzones behind.
    __asan_unpoison_memory_region(stack_.get(), stackSize_);
#endif
}

void Fiber::trampoline(unsigned high, unsigned low)
{
    auto* self = reinterpret_cast<Fiber*>((static_cast<uintptr_t>(high) << 32) | low);
    finishSwitch(nullptr, &self->callerStackBottom_, &self->callerStackSize_);
    self->entry_(self->context_);
    self->finished_ = true;
    self->inside_ = false;
    // The null first argument tells the sanitizer that this stack is finished, so it can release
    // its fake frames.
    startSwitch(nullptr, self->callerStackBottom_, self->callerStackSize_);
    setcontext(&self->callerContext_);
}

void Fiber::resume()
{
    // A nested resume would overwrite callerContext_ with the fiber's own state and lose the way
    // back.
    if (finished_ || inside_) {
        return;
    }
    inside_ = true;
    void* fake = nullptr;
    startSwitch(&fake, stack_.get(), stackSize_);
    swapcontext(&callerContext_, &fiberContext_);
    finishSwitch(fake, nullptr, nullptr);
}

void Fiber::suspend()
{
    inside_ = false;
    startSwitch(&fakeStack_, callerStackBottom_, callerStackSize_);
    swapcontext(&fiberContext_, &callerContext_);
    finishSwitch(fakeStack_, &callerStackBottom_, &callerStackSize_);
}

} // namespace tavlin
