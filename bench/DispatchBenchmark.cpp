// A blocking synchronous call through the runtime's dispatch by script-visible name, and the
// heap allocations it makes per call (the counter "allocations/call").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/runtime/ScriptRuntime.h"

namespace {

std::atomic<long> allocations{0};

class SilentScriptLayer : public platform::ScriptLayer {
 public:
  void returned(const platform::CallId&, const platform::Value& value) override {
    benchmark::DoNotOptimize(value);
  }
  void resolved(const platform::CallId&, const platform::Value&) override {}
  void rejected(const platform::CallId&, const std::optional<std::string>&,
                const std::optional<std::string>&, const std::optional<platform::Error>&) override {
  }
  void event(const std::string&, const std::string&,
             const std::optional<platform::Dictionary>&) override {}
  void fault(const std::string& message, const std::optional<platform::CallId>&) override {
    std::fprintf(stderr, "fault: %s\n", message.c_str());
    std::abort();
  }
};

void blockingCall(benchmark::State& state, const char* method) {
  platform::Installed<platform::ProcessInfo>::install(
      std::make_shared<standin::LinuxProcessInfo>());
  standin::ScriptRuntime runtime(std::make_shared<SilentScriptLayer>());
  runtime.createModules();
  const platform::Array noArguments;
  const platform::CallId id(1);
  long before = allocations.load();
  for (auto _ : state)
    runtime.call(id, "PlatformModule", method, noArguments);
  state.counters["allocations/call"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_IsMacCatalyst(benchmark::State& state) {
  blockingCall(state, "isMacCatalyst");
}
void BM_GetDistributionChannel(benchmark::State& state) {
  blockingCall(state, "getDistributionChannel");
}

BENCHMARK(BM_IsMacCatalyst);
BENCHMARK(BM_GetDistributionChannel);

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

BENCHMARK_MAIN();
