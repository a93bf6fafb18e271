// The floor the console is measured against: reads JSON lines from standard input, parses
// each with nlohmann-json and prints one flushed reply line per input line, naming the
// line's id when it has one. Nothing else: no threads, no dispatch, no modules.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

int main() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  std::string reply;
  while ((length = getline(&buffer, &capacity, stdin)) > 0) {
    std::string_view text(buffer, static_cast<std::size_t>(length));
    if (text.back() == '\n')
      text.remove_suffix(1);
    auto line = nlohmann::json::parse(text, nullptr, false);
    reply = R"({"event":"return","id":)";
    reply += line.is_object() && line.contains("id") ? line["id"].dump() : "null";
    reply += R"(,"value":null})";
    reply += '\n';
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fflush(stdout);
  }
  std::free(buffer);
}
