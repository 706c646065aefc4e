#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> Armed{false};
std::atomic<size_t> Remaining{0}; // allocations left before the failures start
std::atomic<bool> HasFailed{false};
} // namespace

namespace FailingAllocator {
void FailFrom(size_t N) noexcept {
  HasFailed = false;
  Remaining = N - 1;
  Armed = true;
}
void Disarm() noexcept { Armed = false; }
bool Failed() noexcept { return HasFailed; }
} // namespace FailingAllocator

void *operator new(size_t Size) {
  if (Armed) {
    if (Remaining == 0) {
      HasFailed = true;
      throw std::bad_alloc();
    }
    --Remaining;
  }
  if (void *P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}

void operator delete(void *P) noexcept { std::free(P); }
void operator delete(void *P, size_t) noexcept { std::free(P); }
