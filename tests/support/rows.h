#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace hx::test {

// A row's description as a test name: letters and digits, every other run of bytes one '_'.
inline std::string RowName(std::string_view description) {
  std::string out;
  for (char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      out += c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "row" : out;
}

}  // namespace hx::test
