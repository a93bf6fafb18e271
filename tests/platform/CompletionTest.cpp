#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/completion.h"
#include "platform/linux/runtime/CompletionPair.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/RecordingScriptLayer.h"

using platform::Completion;
using platform::Value;

namespace {

static_assert(!std::is_copy_constructible_v<Completion>, "one owner settles a call");

// Counts what reaches each side of a completion.
struct Outcomes {
  std::atomic<int> resolved{0};
  std::atomic<int> rejected{0};

  Completion completion() {
    return Completion([this](Value) { ++resolved; },
                      [this](std::optional<std::string>, std::optional<std::string>,
                             std::optional<platform::Error>) { ++rejected; });
  }
};

TEST(CompletionTest, SettlingUsesItUp) {
  Outcomes outcomes;
  auto completion = outcomes.completion();
  auto moved = std::move(completion);
  std::move(moved).resolve();
  std::move(moved).reject("E_LATE", "Too late");
  EXPECT_EQ(outcomes.resolved, 1);
  EXPECT_EQ(outcomes.rejected, 0);
}

// The reply and the error handler of one message race; exactly one of them settles the call.
TEST(CompletionTest, OfSettlesThatRaceOnlyTheFirstCounts) {
  for (int round = 0; round < 200; ++round) {
    Outcomes outcomes;
    auto shared = outcomes.completion().share();
    std::atomic<int> won{0};
    std::vector<std::thread> settlers;
    for (int i = 0; i < 4; ++i)
      settlers.emplace_back([&, i] {
        bool settled = i % 2 ? shared.resolve() : shared.reject("E_RACE", "Lost");
        won += settled ? 1 : 0;
      });
    for (auto& settler : settlers)
      settler.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(outcomes.resolved + outcomes.rejected, 1);
  }
}

TEST(CompletionPairTest, KeepsOneCopyOfTheCallsId) {
  // A call may wait long (a held watch message), and its id may be a long text.
  const std::string id(1 << 20, 'x');
  auto layer = std::make_shared<RecordingScriptLayer>();
  auto before = bytesRequestedOnThisThread();
  auto [resolve, reject] = platform::makeCompletionPair(id, layer);
  EXPECT_LT(bytesRequestedOnThisThread() - before, 2 * id.size());
  resolve(Value());
  ASSERT_EQ(layer->of("resolve").size(), 1u);
  EXPECT_EQ(layer->of("resolve")[0].id, platform::CallId(id));
}

}  // namespace
