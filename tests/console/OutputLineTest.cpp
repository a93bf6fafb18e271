#include "console/OutputLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>

namespace {

// What this thread has asked of operator new, in bytes.
thread_local std::size_t requested = 0;

}  // namespace

// Counting replaces the global operator new for the whole test binary; it only adds a count to
// what the library's does.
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

namespace {

TEST(OutputLineTest, IsFreedWithoutTakingMemory) {
  // The JSON library frees a container by first moving all it holds onto a stack of its own:
  // for a wide value, as much memory again at the moment the line is done with.
  const platform::Array wide(100000, platform::Value(0));
  const platform::Dictionary options{{"a", wide}, {"b", platform::Array{wide, wide}}};
  std::optional<console::OutputLine> line(std::in_place, "link.openURL");
  line->set("options", console::toJson(options));
  auto before = requested;
  line.reset();
  EXPECT_EQ(requested, before);
}

}  // namespace
