#include "tests/support/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t requested = 0;

}  // namespace

std::size_t bytesRequestedOnThisThread() {
  return requested;
}

// These replace the global operator new and delete for the whole test binary; they only add a
// count to what the library's do.
void* operator new(std::size_t size) {
  requested += size;
  if (void* memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
  std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}
