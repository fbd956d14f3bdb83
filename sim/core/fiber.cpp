/*
 * Runs a function on a stack of its own and passes control back and forth with ucontext. Resume
 * saves the caller and enters the fiber; Suspend and Exit both go through SwitchOut, which saves
 * the fiber and lets the caller go on right after its swapcontext. The first Resume builds the
 * context, later ones continue where the fiber left off. The state flags are set ahead of the
 * switch, because code after it runs only once control comes back.
 */
#include "sim/core/fiber.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(SIM_ASAN)
extern "C" void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace sim {
namespace {
constexpr size_t kGuard = 4096;
}

Fiber::Fiber(std::function<void()> body, size_t stack_size) : body_(std::move(body)), stack_size_(stack_size) {
  void* mapping = mmap(nullptr, stack_size_ + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    std::perror("fiber stack");
    std::abort();
  }
  mprotect(mapping, kGuard, PROT_NONE);  // overflow traps instead of corrupting memory
  stack_ = mapping;
}

Fiber::~Fiber() {
#if defined(SIM_ASAN)
  // Frames abandoned on a reset leave their poisoning behind.
  __asan_unpoison_memory_region(static_cast<char*>(stack_) + kGuard, stack_size_);
#endif
  // The stack goes without unwinding: destructors of objects still alive on a suspended fiber do
  // not run.
  munmap(stack_, stack_size_ + kGuard);
}

void Fiber::Entry(unsigned low, unsigned high) {
  // makecontext passes int arguments, so the address of the Fiber arrives as two 32-bit halves.
  auto* self = reinterpret_cast<Fiber*>((static_cast<uintptr_t>(high) << 32) | low);
#if defined(SIM_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &self->caller_stack_bottom_, &self->caller_stack_size_);
#endif
  self->body_();
  // Returning instead would end the thread, since uc_link is null.
  self->Exit();
}

void Fiber::Resume() {
  // Resuming a finished fiber, or a fiber from within itself, does nothing.
  if (finished_ || running_) return;
  char* stack_bottom = static_cast<char*>(stack_) + kGuard;
  if (!started_) {
    started_ = true;
    getcontext(&fiber_context_);
    fiber_context_.uc_stack.ss_sp = stack_bottom;
    fiber_context_.uc_stack.ss_size = stack_size_;
    fiber_context_.uc_link = nullptr;
    const auto address = reinterpret_cast<uintptr_t>(this);
    makecontext(&fiber_context_, reinterpret_cast<void (*)()>(&Fiber::Entry), 2,
                static_cast<unsigned>(address & 0xFFFFFFFFu), static_cast<unsigned>(address >> 32));
  }
  running_ = true;
#if defined(SIM_ASAN)
  __sanitizer_start_switch_fiber(&caller_fake_stack_, stack_bottom, stack_size_);
#endif
  swapcontext(&caller_context_, &fiber_context_);
#if defined(SIM_ASAN)
  __sanitizer_finish_switch_fiber(caller_fake_stack_, nullptr, nullptr);
#endif
}

void Fiber::SwitchOut(bool leaving_for_good) {
  running_ = false;
#if defined(SIM_ASAN)
  void* fake_stack = nullptr;
  // A null save slot tells the sanitizer to free the fiber's fake stack, as nothing will return to
  // it.
  __sanitizer_start_switch_fiber(leaving_for_good ? nullptr : &fake_stack, caller_stack_bottom_, caller_stack_size_);
  swapcontext(&fiber_context_, &caller_context_);
  __sanitizer_finish_switch_fiber(fake_stack, &caller_stack_bottom_, &caller_stack_size_);
#else
  (void)leaving_for_good;
  swapcontext(&fiber_context_, &caller_context_);
#endif
}

void Fiber::Suspend() { SwitchOut(false); }

void Fiber::Exit() {
  finished_ = true;
  SwitchOut(true);
  std::abort();  // a finished fiber is never resumed
}

}  // namespace sim
