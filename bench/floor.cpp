// The floor the console is measured against: reads JSON lines from standard input, parses
// each with nlohmann-json and prints as many flushed lines per input line as the host does for
// the kind measured, each naming the line's id when it has one. Nothing else: no threads, no
// dispatch, no modules.
//
// usage: bench_floor [--iostream] [--replies N]
// By default it reads with getline(3) and writes with fwrite and fflush, the cheapest plain
// way; --iostream reads with std::getline on std::cin and writes with std::endl, the way a
// first version of such a program is usually written. --replies sets the lines printed per
// input line (default 1; 0 prints nothing).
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
  bool iostream = false;
  int replies = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iostream") == 0) {
      iostream = true;
    } else if (std::strcmp(argv[i], "--replies") == 0 && i + 1 < argc) {
      replies = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--iostream] [--replies N]\n", argv[0]);
      return 2;
    }
  }
  std::string out;
  if (iostream) {
    for (std::string text; std::getline(std::cin, text);) {
      reply(text, out);
      for (int i = 0; i < replies; ++i)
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
    for (int i = 0; i < replies; ++i) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
    }
  }
  std::free(buffer);
}
