#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace console {

// Reads lines from a file descriptor in large reads and splits them itself: no lock and no
// call per byte, unlike a shared stream. Lines keep their bytes exactly (NUL bytes included);
// a last line without a newline counts; a line may be as long as memory allows.
class LineReader {
 public:
  explicit LineReader(int fd);

  // The next line without its newline, valid until the next call; none at end of input (or
  // once reading fails).
  std::optional<std::string_view> next();

 private:
  // Reads more after what is held, first moving the unread part to the front; false at end.
  bool fill();

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t scanned_ = 0;  // bytes from begin_ on known to hold no newline
  std::size_t end_ = 0;      // end of the bytes read
  bool ended_ = false;
};

}  // namespace console
