#include "common/trimspace.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(TrimSpaceTest, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE2\x80\x83\xE3\x80\x80", "x"},   // NBSP, EM SPACE, IDEOGRAPHIC SPACE
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero width space is not white space
      {"\xFF \xFF ", "\xFF \xFF"},  // invalid bytes are kept
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace hx::common
