#include "console/InputLine.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace console {

std::string tooDeepMessage() {
  return "nesting deeper than " + std::to_string(maxNesting) + " levels";
}

namespace {

using Json = nlohmann::json;
using platform::Value;

constexpr const char* idOfAnotherKind = "\"id\" must be a string or a number";

// A container being read, and in an object the name of the member being read.
struct OpenValue {
  std::variant<platform::Array, platform::Dictionary> value;
  std::string key;
};

// The library's parser hands each token here as it reads it, and the values are built in
// place: the nesting limit and the id rule are kept in the same pass, and nothing is built
// twice. The parser itself keeps its own state in a vector, so depth costs no stack.
class LineBuilder : public nlohmann::json_sax<Json> {
 public:
  // `open` holds the containers being read; it is only lent, so that its memory serves line
  // after line.
  explicit LineBuilder(std::vector<OpenValue>& open) : open_(open) { open_.clear(); }

  InputLine take() { return {std::move(root_), std::move(id_), std::move(idFault_)}; }
  // Why the parse stopped, once it has.
  const std::string& failure() const { return failure_; }

  bool null() override { return add(Value()); }
  bool boolean(bool value) override { return add(value); }

  bool number_integer(number_integer_t value) override {
    if (atId())
      return takeId(std::int64_t{value});
    return add(std::int64_t{value});
  }

  // The library reads every integer without a sign as unsigned.
  bool number_unsigned(number_unsigned_t value) override {
    bool signedRange =
        value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (atId())
      return signedRange ? takeId(static_cast<std::int64_t>(value)) : takeId(std::uint64_t{value});
    // Past the integers a value holds, the nearest real.
    return signedRange ? add(static_cast<std::int64_t>(value)) : add(static_cast<double>(value));
  }

  bool number_float(number_float_t value, const string_t& text) override {
    if (!atId())
      return add(value);
    // An integer the library read as a real is past 64 bits: it could not be echoed exactly.
    if (text.find_first_of(".eE") == string_t::npos)
      return refuseId("\"id\" is an integer out of range");
    return takeId(value);
  }

  bool string(string_t& value) override {
    if (atId())
      return takeId(std::move(value));
    return add(std::move(value));
  }

  bool binary(binary_t&) override { return add(Value()); }  // not in JSON text

  bool start_object(std::size_t) override { return open(platform::Dictionary()); }
  bool start_array(std::size_t) override { return open(platform::Array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (open_.size() == 1 && name == "id") {
      // The last "id" counts, as the last of any repeated name does. It never joins the
      // line's value.
      id_.reset();
      idFault_.reset();
      idNext_ = true;
    }
    open_.back().key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& failure) override {
    if (failure.id == 406)  // a number past a double's range
      failure_ = "number out of range";
    else if (complete_)
      failure_ = "trailing bytes after the object";
    else
      failure_ = "malformed JSON line";
    return false;
  }

 private:
  bool atId() const { return idNext_ && open_.size() == 1; }

  bool takeId(platform::CallId id) {
    idNext_ = false;
    id_ = std::move(id);
    return true;
  }

  bool refuseId(std::string why) {
    idNext_ = false;
    idFault_ = std::move(why);
    return true;
  }

  template <class Container>
  bool open(Container container) {
    if (open_.size() >= static_cast<std::size_t>(maxNesting)) {
      failure_ = tooDeepMessage();
      return false;
    }
    if (atId()) {
      // Read to its end for the nesting limit and the syntax, then dropped.
      refuseId(idOfAnotherKind);
      idValue_ = open_.size();
    }
    open_.emplace_back().value = std::move(container);
    return true;
  }

  bool close() {
    auto closed = std::move(open_.back().value);
    open_.pop_back();
    if (idValue_ == open_.size()) {
      idValue_ = npos;
      return true;
    }
    return std::visit([this](auto& value) { return add(std::move(value)); }, closed);
  }

  bool add(Value value) {
    if (atId())
      return refuseId(idOfAnotherKind);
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
  Value root_;
  bool complete_ = false;       // the line's value has ended
  bool idNext_ = false;         // the next value is the top-level "id"
  std::size_t idValue_ = npos;  // the depth at which a refused container id is being read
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
  LineBuilder builder(open);
  if (!Json::sax_parse(read.begin(), read.end(), &builder))
    throw BadLine(builder.failure());
  if (nul != std::string_view::npos)
    throw BadLine("trailing bytes after the object");
  return builder.take();
}

}  // namespace console
