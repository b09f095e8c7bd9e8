/*
 * Checks that splitting text into words round-trips: each word from a successful split is
 * single-quoted and joined with spaces, and splitting that again must give the same words.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/words.h"

namespace {

// Single-quotes a word so that splitting gives it back unchanged.
std::string quote(const std::string& w) {
  std::string out = "'";
  // A quote inside a word closes the quoting, adds an escaped quote, and reopens it.
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto words = hx::common::SplitWords(text);
  if (!words.ok()) return 0;
  std::string again;
  for (const auto& w : *words) {
    // A successful split never yields an empty word.
    if (w.empty()) std::abort();
    again += quote(w) + " ";
  }
  auto round = hx::common::SplitWords(again);
  if (!round.ok() || *round != *words) std::abort();
  return 0;
}
