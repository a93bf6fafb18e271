// Calls through the runtime's dispatch by script-visible name, and the heap allocations each
// makes (the counter "allocations/call"): a blocking synchronous method on the caller's
// thread, a method with a completion pair through its module's idle queue, and the queue's
// synchronous dispatch alone. The whole console path, against a floor, is measured by
// console_ratio.sh.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "platform/linux/foundation/LinuxProcessInfo.h"
#include "platform/linux/runtime/ScriptRuntime.h"

namespace {

// Counts every call of the replaced global operator new below, from any thread. Each benchmark
// reads it just before and just after its timed loop, so allocations made on other threads during
// that span are counted too.
std::atomic<long> allocations{0};

// Swallows every reply so that only dispatch is timed. Returned values pass through DoNotOptimize
// so building them is not optimized away, and any fault aborts the whole run instead of letting
// failed calls report fast times.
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

// Creates the modules before the counter is read, so their allocations are left out.
// kAvgIterations divides the counted allocations by the number of iterations: 3000 allocations
// over 1000 calls reports 3.
void blockingCall(benchmark::State& state, const char* method) {
  platform::Installed<platform::ProcessInfo>::install(
      std::make_shared<standin::LinuxProcessInfo>());
  standin::ScriptRuntime runtime(std::make_shared<SilentScriptLayer>());
  runtime.createModules();
  const platform::Array noArguments;
  // One id serves every call, since the silent layer ignores ids.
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

// A module whose method settles its completion pair at once, as most exported methods do.
class PingModule : public platform::ScriptModule {
 public:
  // Resolves inside the call itself, so each iteration times the trip through the module's queue
  // and completion pair with no waiting.
  void ping(platform::ResolveHandler resolve, platform::RejectHandler /*reject*/) {
    resolve(platform::Value(true));
  }
  static const platform::ExportedMethodRecord& exportRecord_ping() {
    static constexpr platform::ExportedMethodRecord record{
        "", "ping:(ResolveHandler)resolve rejecter:(RejectHandler)reject", false};
    return record;
  }
};

// The class name must match the module name that BM_CallThroughModuleQueue passes to runtime.call.
constexpr platform::ExportedMethod pingMethods[] = {SCRIPT_EXPORTED_METHOD(PingModule, ping)};
constexpr platform::ModuleClass pingClass{
    "PingModule",
    [] { return std::string_view(); },
    [] { return false; },
    pingMethods,
    []() -> std::shared_ptr<platform::ScriptModule> { return std::make_shared<PingModule>(); },
};

void BM_CallThroughModuleQueue(benchmark::State& state) {
  const platform::ModuleClass* classes[] = {&pingClass};
  // The runtime is given pingClass alone as its module classes.
  standin::ScriptRuntime runtime(std::make_shared<SilentScriptLayer>(), classes);
  runtime.createModules();
  const platform::Array noArguments;
  const platform::CallId id(1);
  long before = allocations.load();
  for (auto _ : state)
    runtime.call(id, "PingModule", "ping", noArguments);
  state.counters["allocations/call"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Runs a trivial task on an idle serial queue. std::ref hands the queue a reference_wrapper, so
// every iteration runs the one task object and increments the one ran.
void BM_SerialQueueSyncWhenIdle(benchmark::State& state) {
  auto queue = platform::makeSerialQueue("bench");
  int ran = 0;
  auto task = [&] { ++ran; };
  for (auto _ : state)
    queue->sync(std::ref(task));
  benchmark::DoNotOptimize(ran);
}

BENCHMARK(BM_IsMacCatalyst);
BENCHMARK(BM_GetDistributionChannel);
BENCHMARK(BM_CallThroughModuleQueue);
BENCHMARK(BM_SerialQueueSyncWhenIdle);

}  // namespace

// Requests for zero bytes are rounded up to one, since operator new must return a distinct
// non-null pointer even then. Running out of memory throws bad_alloc as the replaceable form
// requires, and the default array form calls this one.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
// Both the unsized and sized forms free with std::free, to pair with the malloc above.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

BENCHMARK_MAIN();
