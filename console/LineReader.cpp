#include "console/LineReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace console {

namespace {

constexpr std::size_t readSize = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, std::size_t maxLength)
    : fd_(fd), maxLength_(maxLength), buffer_(std::min(readSize, maxLength + 1)) {}

std::optional<LineReader::Line> LineReader::next() {
  for (;;) {
    const char* from = buffer_.data() + begin_ + scanned_;
    if (const void* newline = std::memchr(from, '\n', end_ - begin_ - scanned_)) {
      auto at = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data());
      std::string_view line(buffer_.data() + begin_, at - begin_);
      begin_ = at + 1;
      scanned_ = 0;
      return Line{line};
    }
    scanned_ = end_ - begin_;
    if (scanned_ > maxLength_)
      return skipLine();
    if (!fill()) {
      if (begin_ == end_)
        return std::nullopt;
      std::string_view last(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return Line{last};
    }
  }
}

LineReader::Line LineReader::skipLine() {
  for (;;) {
    if (const void* newline = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.data()) + 1;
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
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Room for a line at the limit and its newline, and no more.
  if (end_ == buffer_.size())
    buffer_.resize(std::min(buffer_.size() * 2, maxLength_ + 1));
  for (;;) {
    auto got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR)
      continue;
    ended_ = true;
    return false;
  }
}

}  // namespace console
