#include "console/OutputLine.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/AllocationCount.h"

namespace {

TEST(OutputLineTest, IsFreedWithoutTakingMemory) {
  // The JSON library frees a container by first moving all it holds onto a stack of its own:
  // for a wide value, as much memory again at the moment the line is done with.
  const platform::Array wide(100000, platform::Value(0));
  const platform::Dictionary options{{"a", wide}, {"b", platform::Array{wide, wide}}};
  std::optional<console::OutputLine> line(std::in_place, "link.openURL");
  line->set("options", console::toJson(options));
  auto before = bytesRequestedOnThisThread();
  line.reset();
  EXPECT_EQ(bytesRequestedOnThisThread(), before);
}

}  // namespace
