#include "cli/randomString.h"

#include <gtest/gtest.h>

#include <set>

namespace hx::cli {
namespace {

TEST(GenerateRandomASCIIStringTest, LengthAndAlphabet) {
  auto text = GenerateRandomASCIIString(24);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  ASSERT_EQ(text->size(), 24u);
  for (unsigned char ch : *text) {
    EXPECT_GE(ch, 33) << *text;
    EXPECT_LE(ch, 125) << *text;
  }
}

TEST(GenerateRandomASCIIStringTest, NothingForZeroOrLess) {
  for (int length : {0, -1}) {
    auto text = GenerateRandomASCIIString(length);
    ASSERT_TRUE(text.ok()) << length;
    EXPECT_EQ(*text, "") << length;
  }
}

// Both ends of the alphabet are reachable: an off-by-one in the bound or the offset drops
// "!" or "}". Missing one of 93 values in 20000 uniform draws is practically impossible.
TEST(GenerateRandomASCIIStringTest, EveryCharacterOccurs) {
  auto text = GenerateRandomASCIIString(20000);
  ASSERT_TRUE(text.ok()) << text.error().Text();
  std::set<unsigned char> seen(text->begin(), text->end());
  EXPECT_EQ(seen.size(), 93u);
  EXPECT_EQ(*seen.begin(), '!');
  EXPECT_EQ(*seen.rbegin(), '}');
}

}  // namespace
}  // namespace hx::cli
