// Replays every session in examples/ against the built host and compares what it prints with
// the session's expected output, line for line. Only what differs from run to run is
// normalised: the loopback server's port, the Downloads folder and the bundle's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path examples = EXAMPLES_DIR;

// The disk image the download example fetches: small enough to arrive as one chunk, so that it
// gives one progress event.
const std::string diskImage(1000, 'd');

std::vector<std::string> exampleNames() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(examples, ignored)) {
    auto file = entry.path().filename().string();
    constexpr std::string_view suffix = ".input.jsonl";
    if (file.ends_with(suffix))
      names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class ExamplesEndToEnd : public testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(ExamplesEndToEnd, PrintsTheExpectedOutput) {
  auto input = readLines(examples / (GetParam() + ".input.jsonl"));
  auto expected = readLines(examples / (GetParam() + ".output.jsonl"));
  ASSERT_FALSE(input.empty());
  ASSERT_FALSE(expected.empty());

  LoopbackServer server;
  server.server.Get(R"(/[^/]+\.dmg)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(diskImage, "application/octet-stream");
  });
  server.url("/");
  auto port = server.base.substr(server.base.rfind(':') + 1);
  TempDir downloads;
  auto bundle = (std::filesystem::path(HOST_BINARY).parent_path() / "Tessavore.app").string();
  std::vector<std::pair<std::string, std::string>> placeholders{
      {"{{PORT}}", port}, {"{{DOWNLOADS}}", downloads.path()}, {"{{BUNDLE}}", bundle}};
  // The port alone could match any number in the output: only in the server's address.
  std::vector<std::pair<std::string, std::string>> normalised{
      {"127.0.0.1:{{PORT}}", "127.0.0.1:" + port},
      {"{{DOWNLOADS}}", downloads.path()},
      {"{{BUNDLE}}", bundle}};

  HostProcess host({}, {"XDG_DOWNLOAD_DIR=" + downloads.path()});
  for (auto line : input) {
    for (const auto& [placeholder, value] : placeholders)
      replaceAll(line, placeholder, value);
    host.sendRaw(line);
  }
  // Input stays open until every expected line is there: its end would cancel a transfer.
  std::vector<std::string> printed;
  while (printed.size() < expected.size()) {
    auto line = host.nextText();
    if (!line)
      break;
    printed.push_back(*line);
  }
  for (const auto& line : host.finish())
    printed.push_back(line.dump());
  for (auto& line : printed)
    for (const auto& [placeholder, value] : normalised)
      replaceAll(line, value, placeholder);

  EXPECT_EQ(printed, expected);
  EXPECT_EQ(host.exitStatus(), 0);
}

// The README shows the first session inline; it must be the session the test replays.
TEST(ExamplesEndToEndReadme, ShowsTheFirstSessionAsItIs) {
  std::ifstream file(examples.parent_path() / "README.md");
  std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* part : {".input.jsonl", ".output.jsonl"}) {
    std::ifstream in(examples / (std::string("launch-and-platform") + part));
    std::string session((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(readme.find("```\n" + session + "```\n"), std::string::npos) << part;
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ExamplesEndToEnd, testing::ValuesIn(exampleNames()),
                         [](const auto& info) {
                           auto name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
