#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace console {

// What the console promises of every line, read or written: its limits, and how a line it
// cannot do is refused.

// How deep a line may nest, the line's own object being level 1; the same for a line read and
// a line written, so that nothing the console does recurses further.
constexpr int maxNesting = 256;
// The longest input line, its line ending (LF, or CR LF) excluded. The largest real line, a
// watch context or snapshot, is far smaller; the bound keeps what one line can take of memory
// small.
constexpr std::size_t maxLineLength = std::size_t{4} << 20;

// From this length on, a line is long: its arrays are counted before they are made, and what
// it freed goes back to the system once it is handled, so that it does not add to the next
// line's peak. Shorter lines, the many, skip both.
constexpr std::size_t longLineLength = 64 * 1024;

// What an error line says of a value nested deeper than maxNesting.
std::string tooDeepMessage();
// What an error line says of an input line longer than maxLineLength.
std::string lineTooLongMessage();

// A line the console cannot do what it asks; becomes one error line.
struct BadLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace console
