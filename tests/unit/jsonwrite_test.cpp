/*
 * Tests JsonWriter's string escaping and compact, in-order object output, plus the UTF-8 helpers
 * CodePointCount and ValidUtf8.
 */
#include "common/jsonwrite.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(JsonWriter, StringEscapes) {
  struct {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<b>&amp;</b>", R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")"},
      {"\n\r\t\x01\x1f\x7f", "\"\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Broken UTF-8: one U+FFFD per byte that starts no valid sequence.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    JsonWriter w;
    w.String(c.in);
    EXPECT_EQ(w.Text(), c.want) << c.in;
  }
}

TEST(JsonWriter, CompactObjectsInOrder) {
  JsonWriter w;
  // INT64_MIN is spelled as -9223372036854775807 - 1 because 9223372036854775808 does not fit
  // int64 as a literal. Keys are written in call order, not sorted.
  w.BeginObject().Key("z").Int(-9223372036854775807 - 1).Key("a").BeginObject().Key("b").Bool(false).EndObject();
  w.Key("c").String("").Key("d").Bool(true).EndObject();
  EXPECT_EQ(w.Text(), R"({"z":-9223372036854775808,"a":{"b":false},"c":"","d":true})");
}

TEST(Utf8Text, CountsCodePointsOfValidText) {
  EXPECT_EQ(CodePointCount(""), 0u);
  EXPECT_EQ(CodePointCount("Busy"), 4u);
  EXPECT_EQ(CodePointCount("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"), 5u);
  // A sequence cut off at the end of the text becomes one U+FFFD.
  EXPECT_EQ(ValidUtf8("ok\xC3"), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace hx::common
