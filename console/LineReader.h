#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace console {

// Reads lines from a file descriptor in large reads and splits them itself: no lock and no
// call per byte, unlike a shared stream. A line ends at LF, and a CR before the LF belongs to
// the line ending; the rest keeps its bytes exactly (NUL bytes included), and a last line
// without a newline counts. A line longer than the limit is read past as it arrives, never held
// whole, so the reader holds at most the limit and its line ending. Its buffer is allocated
// once and filled only as far as lines reach, so that reading never fails for want of memory.
class LineReader {
 public:
  struct Line {
    std::string_view text;  // without its newline; empty for a line too long
    bool tooLong = false;
  };

  // Throws std::bad_alloc when the buffer cannot be had.
  LineReader(int fd, std::size_t maxLength);

  // The next line, valid until the next call; none at end of input (or once reading fails).
  // Throws nothing.
  std::optional<Line> next();

 private:
  // Reads more after what is held, first moving the unread part to the front; false at end.
  bool fill();
  // Drops input up to the next newline (or the end); the line is too long.
  Line skipLine();
  // A line of these bytes, or one too long.
  Line lineOf(std::size_t begin, std::size_t end) const;

  int fd_;
  std::size_t maxLength_;
  std::size_t capacity_;  // a line at the limit with its CR and LF
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t scanned_ = 0;  // bytes from begin_ on known to hold no newline
  std::size_t end_ = 0;      // end of the bytes read
  bool ended_ = false;
};

}  // namespace console
