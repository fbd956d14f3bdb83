// A separate execution context with its own stack (ucontext), so that the firmware's
// main, which never returns, can be suspended at any access and thrown away on a reset.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <functional>

// AddressSanitizer must be told of each stack switch (GCC and clang say so differently).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SIM_ASAN 1
#endif

namespace sim {

class Fiber {
 public:
  explicit Fiber(std::function<void()> body, size_t stack_size = 1u << 20);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  // From the caller's context into the fiber; returns when the fiber suspends or ends.
  void Resume();
  // From inside the fiber back to the context that resumed it.
  void Suspend();
  // From inside the fiber, for good: the fiber is finished and is never resumed.
  [[noreturn]] void Exit();

  bool finished() const { return finished_; }
  bool running() const { return running_; }

 private:
  static void Entry(unsigned low, unsigned high);
  void SwitchOut(bool leaving_for_good);

  std::function<void()> body_;
  void* stack_ = nullptr;
  size_t stack_size_;
  ucontext_t fiber_context_{};
  ucontext_t caller_context_{};
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;
#if defined(SIM_ASAN)
  // Sanitizer bookkeeping for the stack switches.
  void* caller_fake_stack_ = nullptr;
  const void* caller_stack_bottom_ = nullptr;
  size_t caller_stack_size_ = 0;
#endif
};

}  // namespace sim
