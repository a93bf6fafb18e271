/*
 * Builds the error texts for the nesting and line length limits.
 */
#include "console/LineContract.h"

namespace console {

std::string tooDeepMessage() {
  return "nesting deeper than " + std::to_string(maxNesting) + " levels";
}

std::string lineTooLongMessage() {
  // Shifting by 20 gives MiB, so the 4 << 20 byte limit reads as 4.
  return "line longer than " + std::to_string(maxLineLength) + " bytes (" +
         std::to_string(maxLineLength >> 20) + " MiB)";
}

}  // namespace console
