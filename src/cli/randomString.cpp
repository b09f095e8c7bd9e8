/*
 * Builds the text one character at a time, each the code 33 plus a secure draw below 93, until it
 * reaches length.
 */
#include "cli/randomString.h"

#include "cli/secureRandom.h"

namespace hx::cli {

common::Result<std::string> GenerateRandomASCIIString(int length) {
  constexpr uint32_t first = 33;
  constexpr uint32_t count = 125 - first + 1;
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    HX_ASSIGN_OR_RETURN(uint32_t n, SecureRandomBelow(count));
    text.push_back(static_cast<char>(first + n));
  }
  return text;
}

}  // namespace hx::cli
