/*
 * Tests console::LineReader, which reads a file descriptor and hands out one line per next() until
 * it returns nothing. A line longer than the given limit is marked tooLong instead of carrying its
 * text. Bytes are fed through a real pipe by a second thread, so long input crosses several reads,
 * and the cases check splitting, CR before LF, NUL bytes, and lines at, over and far over the
 * limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "console/LineReader.h"

namespace {

using namespace std::string_literals;

// 2^30 bytes, far beyond any test line, so no line here is reported too long.
constexpr std::size_t noLimit = std::size_t{1} << 30;

// Every line the reader finds in the bytes, written through a real pipe by another thread
// (so that long input arrives in several reads); a line too long is "<too long>".
std::vector<std::string> linesOf(const std::string& bytes, std::size_t maxLength = noLimit) {
  int ends[2];
  if (pipe(ends) != 0)
    throw std::runtime_error("pipe failed");
  // Writing from another thread keeps a full pipe from blocking before this thread reads; closing
  // the write end gives the reader its end of input.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = write(ends[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    close(ends[1]);
  });
  std::vector<std::string> lines;
  console::LineReader reader(ends[0], maxLength);
  while (auto line = reader.next())
    lines.emplace_back(line->tooLong ? "<too long>" : line->text);
  // The reader only reaches end of input after the writer has closed its end, so this join does
  // not wait on a blocked write.
  writer.join();
  close(ends[0]);
  return lines;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

}  // namespace

TEST(LineReaderTest, SplitsBytesIntoLinesExactly) {
  const std::string longLine(300'000, 'x');  // longer than one read
  // Only a single CR directly before LF is dropped, so "b\r\r\n" gives "b\r", and a last line's CR
  // with no LF stays.
  const std::vector<Case> cases = {
      {"empty input", "", {}},
      {"lines with newlines", "a\nbc\n", {"a", "bc"}},
      {"a last line without newline", "a\nbc", {"a", "bc"}},
      {"empty lines", "\n\n", {"", ""}},
      {"NUL bytes inside a line", "x\0y\n\0\n"s, {"x\0y"s, "\0"s}},
      {"a CR before the LF belongs to the line ending", "a\r\nb\r\r\n", {"a", "b\r"}},
      {"carriage returns elsewhere kept", "\ra\rb\n\r\nc\r", {"\ra\rb", "", "c\r"}},
      {"a line longer than the buffer", longLine + "\ntail", {longLine, "tail"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
}

TEST(LineReaderTest, LinesAcrossReadBoundariesKeepTheirBytes) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 20'000; ++i) {
    expected.push_back(
        std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)) +
        std::to_string(i));
    bytes += expected.back() + "\n";
  }
  EXPECT_EQ(linesOf(bytes), expected);
}

TEST(LineReaderTest, ReadsPastLinesLongerThanTheLimit) {
  const std::size_t limit = 200'000;  // more than one read
  // atLimit is exactly 200000 bytes and is kept; overLimit is 200001 and is too long.
  const std::string atLimit(limit, 'a'), overLimit(limit + 1, 'b'), far(5 * limit, 'c');
  // A CR not followed by LF counts toward the length, so atLimit plus a lone CR is 200001 bytes
  // and too long.
  const std::vector<Case> cases = {
      {"a line at the limit", atLimit + "\nx\n", {atLimit, "x"}},
      {"a last line at the limit", "x\n" + atLimit, {"x", atLimit}},
      {"one byte over", overLimit + "\nx\n", {"<too long>", "x"}},
      {"far over, between lines", "x\n" + far + "\ny", {"x", "<too long>", "y"}},
      {"a last line over", "x\n" + far, {"x", "<too long>"}},
      {"two in a row", far + "\n" + far + "\n", {"<too long>", "<too long>"}},
      // The CR of a line ending counts toward neither the limit nor the line.
      {"a line at the limit ending in CR LF", atLimit + "\r\nx\r\n", {atLimit, "x"}},
      {"one byte over ending in CR LF", overLimit + "\r\nx\n", {"<too long>", "x"}},
      {"a line at the limit with a CR of its own", atLimit + "\r", {"<too long>"}},
      {"a line at the limit and two CRs", atLimit + "\r\r\nx\n", {"<too long>", "x"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linesOf(c.bytes, limit), c.lines) << c.name;
}
