// The floor the console is measured against: reads JSON lines from standard input, parses
// each with nlohmann-json and prints one flushed reply line per input line, naming the
// line's id when it has one. Nothing else: no threads, no dispatch, no modules.
//
// usage: bench_floor [--iostream]
// By default it reads with getline(3) and writes with fwrite and fflush, the cheapest plain
// way; --iostream reads with std::getline on std::cin and writes with std::endl, the way a
// first version of such a program is usually written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace {

void reply(std::string_view text, std::string& out) {
  auto line = nlohmann::json::parse(text, nullptr, false);
  out = R"({"event":"return","id":)";
  out += line.is_object() && line.contains("id") ? line["id"].dump() : "null";
  out += R"(,"value":null})";
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string out;
  if (argc > 1 && std::strcmp(argv[1], "--iostream") == 0) {
    for (std::string text; std::getline(std::cin, text);) {
      reply(text, out);
      std::cout << out << std::endl;
    }
    return 0;
  }
  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&buffer, &capacity, stdin)) > 0) {
    std::string_view text(buffer, static_cast<std::size_t>(length));
    if (text.back() == '\n')
      text.remove_suffix(1);
    reply(text, out);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }
  std::free(buffer);
}
