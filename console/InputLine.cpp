#include "console/InputLine.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

namespace console {
namespace {

using Json = nlohmann::json;
using platform::Value;

constexpr const char* idOfAnotherKind = "\"id\" must be a string or a number";

// A container being read, and in an object the name of the member being read.
struct OpenValue {
  std::variant<platform::Array, platform::Dictionary> value;
  std::string key;
};

// What a value whose line goes on after it is called in the error.
std::string named(const Value& value) {
  if (value.as<platform::Dictionary>())
    return "the object";
  if (value.as<platform::Array>())
    return "the array";
  if (value.as<std::string>())
    return "the string";
  if (const auto* flag = value.as<bool>())
    return *flag ? "true" : "false";
  if (value.isNone())
    return "null";
  return "the number";
}

// Counts the elements of each array of a line, in the order the arrays open. A long line's
// arrays are then made once at their size: grown an element at a time, each leaves the blocks
// it outgrew, as large as itself in all, to the C library, which keeps them resident for later.
class ArraySizes : public nlohmann::json_sax<Json> {
 public:
  explicit ArraySizes(std::vector<std::uint32_t>& sizes) : sizes_(sizes) {}

  bool null() override { return element(); }
  bool boolean(bool) override { return element(); }
  bool number_integer(number_integer_t) override { return element(); }
  bool number_unsigned(number_unsigned_t) override { return element(); }
  bool number_float(number_float_t, const string_t&) override { return element(); }
  bool string(string_t&) override { return element(); }
  bool binary(binary_t&) override { return element(); }
  bool key(string_t&) override { return true; }

  bool start_object(std::size_t) override {
    element();
    open_.push_back(notAnArray);
    return open_.size() <= static_cast<std::size_t>(maxNesting);
  }
  bool start_array(std::size_t) override {
    element();
    open_.push_back(sizes_.size());
    sizes_.push_back(0);
    return open_.size() <= static_cast<std::size_t>(maxNesting);
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  static constexpr std::size_t notAnArray = static_cast<std::size_t>(-1);

  bool element() {
    if (!open_.empty() && open_.back() != notAnArray)
      ++sizes_[open_.back()];
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<std::uint32_t>& sizes_;
  std::vector<std::size_t> open_;  // each open container's entry in sizes_, outermost first
};

// The library's parser hands each token here as it reads it, and the values are built in
// place: the nesting limit and the rules of "op" and "id" are kept in the same pass, and nothing
// is built twice. The parser itself keeps its own state in a vector, so depth costs no stack.
class LineBuilder : public nlohmann::json_sax<Json> {
 public:
  // `open` holds the containers being read; it is only lent, so that its memory serves line
  // after line. `sizes`, when given, holds the size of each array in the order they open.
  LineBuilder(std::vector<OpenValue>& open, const std::vector<std::uint32_t>* sizes)
      : open_(open), sizes_(sizes) {
    open_.clear();
  }

  InputLine take() {
    return {std::move(root_), std::move(op_), std::move(id_), std::move(idFault_), std::nullopt};
  }
  // What was read of the top-level "op" and "id" before the line failed.
  InputLine failed(std::string why) {
    return {Value(), std::move(op_), std::move(id_), std::nullopt, std::move(why)};
  }

  // Why the parse stopped, once it has.
  const std::string& failure() const { return failure_; }
  // The line's value has ended: whatever follows is refused.
  std::string trailingBytes() const { return "trailing bytes after " + named(root_); }

  bool null() override { return add(Value()); }
  bool boolean(bool value) override { return add(value); }

  bool number_integer(number_integer_t value) override {
    if (atTaken())
      return takeId(std::int64_t{value});
    return add(std::int64_t{value});
  }

  // The library reads every integer without a sign as unsigned.
  bool number_unsigned(number_unsigned_t value) override {
    bool signedRange =
        value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (atTaken())
      return signedRange ? takeId(static_cast<std::int64_t>(value)) : takeId(std::uint64_t{value});
    // Past the integers a value holds, the nearest real.
    return signedRange ? add(static_cast<std::int64_t>(value)) : add(static_cast<double>(value));
  }

  bool number_float(number_float_t value, const string_t& text) override {
    if (!atTaken())
      return add(value);
    // An integer the library read as a real is past 64 bits: it could not be echoed exactly.
    if (text.find_first_of(".eE") == string_t::npos)
      return refuse("\"id\" is an integer out of range");
    return takeId(value);
  }

  bool string(string_t& value) override {
    if (atTaken() && taken_ == Taken::op) {
      taken_ = Taken::none;
      op_ = std::move(value);
      return true;
    }
    if (atTaken())
      return takeId(std::move(value));
    return add(std::move(value));
  }

  bool binary(binary_t&) override { return add(Value()); }  // not in JSON text

  bool start_object(std::size_t) override { return open(platform::Dictionary()); }
  bool start_array(std::size_t) override { return open(platform::Array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (open_.size() == 1) {
      // The last "op" or "id" counts, as the last of any repeated name does. Neither joins the
      // line's value.
      taken_ = name == "op" ? Taken::op : name == "id" ? Taken::id : Taken::none;
      if (taken_ == Taken::op)
        op_.reset();
      if (taken_ == Taken::id) {
        id_.reset();
        idFault_.reset();
      }
    }
    open_.back().key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    if (failure.id == 406)  // a number past a double's range
      failure_ = "number out of range";
    else if (complete_)
      failure_ = trailingBytes();
    else
      failure_ = "malformed JSON line";
    return false;
  }

 private:
  // The top-level members taken out of the line's value.
  enum class Taken { none, op, id };

  // The value being read is that of a taken member.
  bool atTaken() const { return taken_ != Taken::none && open_.size() == 1; }

  // An "op" that is not a string counts as none.
  bool takeId(platform::CallId id) {
    if (taken_ == Taken::id)
      id_ = std::move(id);
    taken_ = Taken::none;
    return true;
  }

  bool refuse(std::string why) {
    if (taken_ == Taken::id)
      idFault_ = std::move(why);
    taken_ = Taken::none;
    return true;
  }

  template <class Container>
  bool open(Container container) {
    if (open_.size() >= static_cast<std::size_t>(maxNesting)) {
      failure_ = tooDeepMessage();
      return false;
    }
    if constexpr (std::is_same_v<Container, platform::Array>) {
      if (sizes_)
        container.reserve((*sizes_)[nextArray_++]);
    }
    if (atTaken()) {
      // Read to its end for the nesting limit and the syntax, then dropped.
      refuse(idOfAnotherKind);
      droppedAt_ = open_.size();
    }
    open_.emplace_back().value = std::move(container);
    return true;
  }

  bool close() {
    auto closed = std::move(open_.back().value);
    open_.pop_back();
    if (droppedAt_ == open_.size()) {
      droppedAt_ = npos;
      return true;
    }
    return std::visit([this](auto& value) { return add(std::move(value)); }, closed);
  }

  bool add(Value value) {
    if (atTaken())
      return refuse(idOfAnotherKind);
    if (open_.empty()) {
      root_ = std::move(value);
      complete_ = true;
    } else if (auto* array = std::get_if<platform::Array>(&open_.back().value)) {
      array->push_back(std::move(value));
    } else {
      auto& dictionary = std::get<platform::Dictionary>(open_.back().value);
      dictionary.insert_or_assign(std::move(open_.back().key), std::move(value));
    }
    return true;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::vector<OpenValue>& open_;  // outermost first
  const std::vector<std::uint32_t>* sizes_;
  std::size_t nextArray_ = 0;  // the entry in sizes_ of the next array to open
  Value root_;
  bool complete_ = false;         // the line's value has ended
  Taken taken_ = Taken::none;     // what the next top-level value is
  std::size_t droppedAt_ = npos;  // the depth of a taken member's container being read
  std::optional<std::string> op_;
  std::optional<platform::CallId> id_;
  std::optional<std::string> idFault_;
  std::string failure_;
};

}  // namespace

InputLine readInputLine(std::string_view text) {
  // The parser takes a NUL for the end of its input: it is read as far as one, and anything
  // from there on is refused.
  auto nul = text.find('\0');
  auto read = text.substr(0, nul);
  thread_local std::vector<OpenValue> open;
  std::vector<std::uint32_t> sizes;
  bool sized = false;
  if (read.size() >= longLineLength) {
    sizes.reserve(read.size() / 2 + 1);  // the most arrays a line of this length can open
    ArraySizes counter(sizes);
    sized = Json::sax_parse(read.begin(), read.end(), &counter);
  }
  LineBuilder builder(open, sized ? &sizes : nullptr);
  if (!Json::sax_parse(read.begin(), read.end(), &builder))
    return builder.failed(builder.failure());
  if (nul != std::string_view::npos)
    return builder.failed(builder.trailingBytes());
  return builder.take();
}

}  // namespace console
