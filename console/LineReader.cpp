/*
 * Splits a descriptor's bytes into lines inside one fixed buffer. next searches for a newline from
 * begin_ and records in scanned_ how far it has found none, so no byte is searched twice. When no
 * newline is held, fill moves the unread bytes to the front and reads more. A line that grows past
 * the limit is dropped piece by piece by skipLine and comes back only as tooLong.
 */
#include "console/LineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace console {

namespace {

constexpr std::size_t readSize = 64 * 1024;

}  // namespace

// For example, a maxLength of 10 gives a capacity of 12: the full line, its CR and its LF.
LineReader::LineReader(int fd, std::size_t maxLength)
    : fd_(fd),
      maxLength_(maxLength),
      capacity_(maxLength + 2),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

std::optional<LineReader::Line> LineReader::next() {
  for (;;) {
    const char* from = buffer_.get() + begin_ + scanned_;
    if (const void* newline = std::memchr(from, '\n', end_ - begin_ - scanned_)) {
      auto at = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.get());
      // A CR just before the LF belongs to the ending. The at > begin_ test keeps an empty line
      // from looking back past its own start.
      auto line = lineOf(begin_, at > begin_ && buffer_[at - 1] == '\r' ? at - 1 : at);
      begin_ = at + 1;
      scanned_ = 0;
      return line;
    }
    scanned_ = end_ - begin_;
    // One byte past the limit may still be the CR of the line's ending.
    if (scanned_ > maxLength_ + 1 || (scanned_ > maxLength_ && buffer_[end_ - 1] != '\r'))
      return skipLine();
    if (!fill()) {
      // At end of input, a last line without a newline is returned once. The next call finds
      // begin_ == end_ and returns none.
      if (begin_ == end_)
        return std::nullopt;
      auto last = lineOf(begin_, end_);
      begin_ = end_;
      scanned_ = 0;
      return last;
    }
  }
}

LineReader::Line LineReader::lineOf(std::size_t begin, std::size_t end) const {
  if (end - begin > maxLength_)
    return Line{{}, true};
  return Line{std::string_view(buffer_.get() + begin, end - begin)};
}

LineReader::Line LineReader::skipLine() {
  for (;;) {
    if (const void* newline = std::memchr(buffer_.get() + begin_, '\n', end_ - begin_)) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.get()) + 1;
      break;
    }
    begin_ = end_;
    if (!fill())
      break;
  }
  scanned_ = 0;
  return Line{{}, true};
}

bool LineReader::fill() {
  if (ended_)
    return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Short reads while lines are short, so that only as much of the buffer is touched as the
  // longest line needs.
  auto room = std::min(capacity_ - end_, std::max(readSize, end_));
  for (;;) {
    auto got = ::read(fd_, buffer_.get() + end_, room);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    // A read interrupted by a signal is retried. An error and zero bytes both set ended_, so input
    // ends for good.
    if (got < 0 && errno == EINTR)
      continue;
    ended_ = true;
    return false;
  }
}

}  // namespace console
