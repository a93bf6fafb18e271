#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace console {

// Reads lines from a file descriptor in large reads and splits them itself: no lock and no
// call per byte, unlike a shared stream. Lines keep their bytes exactly (NUL bytes included); a
// last line without a newline counts. A line longer than the limit is read past as it arrives,
// never held whole, so the reader holds at most the limit and one read.
class LineReader {
 public:
  struct Line {
    std::string_view text;  // without its newline; empty for a line too long
    bool tooLong = false;
  };

  LineReader(int fd, std::size_t maxLength);

  // The next line, valid until the next call; none at end of input (or once reading fails).
  std::optional<Line> next();

 private:
  // Reads more after what is held, first moving the unread part to the front; false at end.
  bool fill();
  // Drops input up to the next newline (or the end); the line is too long.
  Line skipLine();

  int fd_;
  std::size_t maxLength_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t scanned_ = 0;  // bytes from begin_ on known to hold no newline
  std::size_t end_ = 0;      // end of the bytes read
  bool ended_ = false;
};

}  // namespace console
