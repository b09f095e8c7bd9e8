/*
 * Tests the properties-file reader. ParseProperties turns text into entries compared as a
 * std::map, Get and GetOr look keys up, and LoadProperties reads a file from disk and reports open
 * and read failures with the path and errno.
 */
#include "common/properties.h"

#include <cerrno>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace hx::common {
namespace {

using Map = std::map<std::string, std::string>;

TEST(ParseProperties, Format) {
  struct {
    std::string input;
    Map want;
  } cases[] = {
      {"", {}},
      {"key=value", {{"key", "value"}}},
      {"key value", {{"key", "value"}}},
      {"key:value\n", {{"key", "value"}}},
      {"key \t = \f value  \t", {{"key", "value  \t"}}},
      {"  \t key=v", {{"key", "v"}}},
      {"key", {{"key", ""}}},
      {"key=", {{"key", ""}}},
      {"key   ", {{"key", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a = : b", {{"a", ": b"}}},
      {"a:=b", {{"a", "=b"}}},
      {"a b c", {{"a", "b c"}}},
      {"=v", {{"", "v"}}},
      {"# c\n ! c\nk=v\n#x=y", {{"k", "v"}}},
      {"#comment \\\nk=v", {{"k", "v"}}},
      {"k=#not a comment", {{"k", "#not a comment"}}},
      {"a=1\rb=2\r\nc=3\n\n\r\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"k=v1\nk=v2", {{"k", "v2"}}},
      {"k=first \\\n    second", {{"k", "first second"}}},
      {"k=a\\\r\n\tb\\\rc", {{"k", "abc"}}},
      {"k=a\\\n\n   \n  b", {{"k", "ab"}}},
      {"ke\\\n  y=v", {{"key", "v"}}},
      {"k=\\\n# x", {{"k", "# x"}}},
      {"k=a\\\\\nb=c", {{"k", "a\\"}, {"b", "c"}}},
      {"k=end\\", {{"k", "end"}}},
      {"k=\\t\\n\\r\\f", {{"k", "\t\n\r\f"}}},
      {"a\\=b\\:c\\ d\\#\\\\=v", {{"a=b:c d#\\", "v"}}},
      {"k=\\q\\\"", {{"k", "q\""}}},
      {"k=\\u0041\\u00e9\\u20AC", {{"k", "A\u00e9\u20ac"}}},
      {"k=\\uD83D\\uDE00", {{"k", "\U0001F600"}}},
      {"k=\\uD83Dx", {{"k", "\uFFFDx"}}},
      {"k=\\uDE00", {{"k", "\uFFFD"}}},
      {"k=\\u00zAB", {{"k", "\uFFFDAB"}}},
      {"k=\\u12", {{"k", "\uFFFD"}}},
      {"k=a\xff" "b\xe2\x82", {{"k", "a\uFFFD" "b\uFFFD\uFFFD"}}},
      {"k\xc3\xa9=v\xc3\xa9", {{"k\u00e9", "v\u00e9"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseProperties(c.input).Entries(), c.want) << "input: " << c.input;
  }
}

// GetOr falls back only when the key is absent, so a present empty value gives "". Get gives ""
// for an absent key.
TEST(Properties, LookUps) {
  Properties p = ParseProperties("empty=\nfull=x");
  EXPECT_EQ(p.GetOr("empty", "d"), "");
  EXPECT_EQ(p.GetOr("full", "d"), "x");
  EXPECT_EQ(p.GetOr("absent", "d"), "d");
  EXPECT_EQ(p.Get("absent"), "");
  EXPECT_EQ(p.Get("full"), "x");
}

TEST(LoadProperties, ReadsFile) {
  test::TempDir dir;
  test::WriteFile(dir / "a.properties", "# header\nmemory = 1024m  \njvm.args=-Xfoo");
  auto p = LoadProperties(dir / "a.properties");
  ASSERT_TRUE(p.ok()) << p.error().Text();
  // Trailing blanks of "1024m  " survive loading, as they do in parsing.
  EXPECT_EQ(p->Entries(), (Map{{"memory", "1024m  "}, {"jvm.args", "-Xfoo"}}));
}

TEST(LoadProperties, FileErrors) {
  test::TempDir dir;
  auto missing = LoadProperties(dir / "none");
  ASSERT_FALSE(missing.ok());
  // The open failure carries the path in its text and ENOENT for IsErrno.
  EXPECT_EQ(missing.error().Text(), "open " + (dir / "none") + ": no such file or directory");
  EXPECT_TRUE(IsErrno(missing.error(), ENOENT));

  // A directory opens but fails on reading, with EISDIR.
  auto folder = LoadProperties(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().Text(), "read " + dir.path() + ": is a directory");
  EXPECT_TRUE(IsErrno(folder.error(), EISDIR));

  // Neither opening nor reading a FIFO may wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  auto fifo = LoadProperties(dir / "fifo");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().Text(), dir / "fifo" + " is not a regular file");
}

}  // namespace
}  // namespace hx::common
