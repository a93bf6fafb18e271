#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/value.h"

namespace platform {

// The two callbacks the runtime hands an asynchronous method, last in its parameters.
using ResolveHandler = std::function<void(Value)>;
using RejectHandler =
    std::function<void(std::optional<std::string> code, std::optional<std::string> message,
                       std::optional<Error> error)>;

class SharedCompletion;

// How one asynchronous call ends: move-only and used up by settling it, so whoever holds it is
// the one owner that may settle the call, and a settled call has nothing left to settle.
class Completion {
 public:
  Completion(ResolveHandler resolve, RejectHandler reject)
      : resolve_(std::move(resolve)), reject_(std::move(reject)) {}
  Completion(Completion&&) noexcept = default;
  Completion& operator=(Completion&&) noexcept = default;
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() = default;

  void resolve(const Value& value = Value()) && {
    auto resolve = std::exchange(resolve_, nullptr);
    reject_ = nullptr;
    if (resolve)
      resolve(value);
  }
  void reject(std::optional<std::string> code, std::optional<std::string> message,
              std::optional<Error> error = std::nullopt) && {
    auto reject = std::exchange(reject_, nullptr);
    resolve_ = nullptr;
    if (reject)
      reject(std::move(code), std::move(message), std::move(error));
  }

  // For callbacks that must be copyable, or several of which race to settle one call.
  SharedCompletion share() &&;

 private:
  ResolveHandler resolve_;
  RejectHandler reject_;
};

// One completion that several copyable callbacks hold: the first settle takes it, any later one
// finds nothing and answers false.
class SharedCompletion {
 public:
  explicit SharedCompletion(Completion completion)
      : state_(std::make_shared<State>(std::move(completion))) {}

  bool resolve(const Value& value = Value()) const {
    auto completion = take();
    if (completion)
      std::move(*completion).resolve(value);
    return completion.has_value();
  }
  bool reject(std::optional<std::string> code, std::optional<std::string> message,
              std::optional<Error> error = std::nullopt) const {
    auto completion = take();
    if (completion)
      std::move(*completion).reject(std::move(code), std::move(message), std::move(error));
    return completion.has_value();
  }

 private:
  struct State {
    explicit State(Completion completion) : completion(std::move(completion)) {}
    std::atomic<bool> taken{false};
    Completion completion;  // touched only by whoever set `taken`
  };

  std::optional<Completion> take() const {
    if (state_->taken.exchange(true, std::memory_order_acq_rel))
      return std::nullopt;
    return std::move(state_->completion);
  }

  std::shared_ptr<State> state_;
};

inline SharedCompletion Completion::share() && {
  return SharedCompletion(std::move(*this));
}

}  // namespace platform
