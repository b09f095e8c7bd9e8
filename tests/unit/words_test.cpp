#include "common/words.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

using Words = std::vector<std::string>;

TEST(WordsTest, Splits) {
  struct {
    std::string in;
    Words want;
  } cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"-Dfoo=bar -XX:+UseG1GC", {"-Dfoo=bar", "-XX:+UseG1GC"}},
      {"  a \t\n b  ", {"a", "b"}},
      // Unicode white space separates; a zero-width space (not white space) does not.
      {"a\u0085b\u00a0c\u2003d\u3000e\u2028f", {"a", "b", "c", "d", "e", "f"}},
      {"a\u200bb", {"a\u200bb"}},
      // Single quotes: literal, backslash included.
      {"'a b' 'c\\d' 'e\"f'", {"a b", "c\\d", "e\"f"}},
      // Double quotes: only \" and \\ are escapes.
      {"\"a b\" \"c\\\"d\" \"e\\\\f\" \"g\\nh\" \"i'j\"", {"a b", "c\"d", "e\\f", "g\\nh", "i'j"}},
      {"\"\\$x\"", {"\\$x"}},
      // Backslash outside quotes escapes the next character, multi-byte ones too.
      {"a\\ b \\' \\\" \\\\ \\n", {"a b", "'", "\"", "\\", "n"}},
      {"a\\\u00a0b", {"a\u00a0b"}},
      // Touching parts join; empty words vanish.
      {"-Dname=\"a b\"", {"-Dname=a b"}},
      {"a'b'\"c\"\\ d", {"abc d"}},
      {"'' a \"\" b'' \"\"''", {"a", "b"}},
      // No comments, no expansion.
      {"#x a#b $HOME * ~", {"#x", "a#b", "$HOME", "*", "~"}},
      // Invalid UTF-8 is kept byte for byte.
      {"\xff a\xc3", {"\xff", "a\xc3"}},
  };
  for (const auto& c : cases) {
    auto got = SplitWords(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(WordsTest, FailsOnOpenQuoteOrTrailingBackslash) {
  for (std::string in : {"'abc", "-Da='x", "\"abc", "\"abc\\\"", "\"a\\", "abc\\", "a 'b' \"c"}) {
    EXPECT_FALSE(SplitWords(in).ok()) << in;
  }
}

}  // namespace
}  // namespace hx::common
