/*
 * Tests ParseResponses, which reads one JSON object through a ByteReader into Responses with
 * lower-cased keys and values turned into text, and LoadResponseFile, which reads standard input
 * or opens the path. StringReader hands out the text in small pieces, so each refused input is
 * tried both byte by byte and in one read. Failures fall into three kinds: "Invalid JSON" for a
 * wrong overall shape, "unexpected EOF" for input ending inside a token, and a specific message
 * for any other grammar error.
 */
#include "cli/responses.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "cli/byteReader.h"
#include "common/dirnames.h"
#include "support/tempdir.h"

namespace hx::cli {
namespace {

// Hands out the text in pieces of at most `chunk` bytes, so tokens straddle reads.
class StringReader : public ByteReader {
 public:
  // chunk caps every read. For example, 10 bytes with chunk 1 take ten reads of one byte each.
  StringReader(std::string text, size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
  common::Result<size_t> Read(char* buf, size_t len) override {
    // Once all text is handed out, n is 0, and that 0 is what the parser sees as end of input.
    size_t n = std::min({len, chunk_, text_.size() - pos_});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t chunk_;
  size_t pos_ = 0;
};

// The default chunk of 1 << 20 bytes is larger than any text here, so the whole text comes in one
// read.
common::Result<Responses> Parse(const std::string& text, size_t chunk = 1 << 20) {
  StringReader r(text, chunk);
  return ParseResponses(r);
}

enum class Fails { InvalidJson, Eof, Syntax };

// The top level must be an object whose values are scalars. Input ending between tokens is
// "Invalid JSON", while input ending inside a string, escape, number or literal is "unexpected
// EOF". The last group shows that leading bytes before '{', leading zeros, a missing fraction
// digit, a raw tab in a string and numbers too big for a double are refused.
TEST(ResponsesTest, RefusedFiles) {
  struct {
    std::string in;
    Fails want;
  } cases[] = {
      // The file's shape is wrong, though each token is fine.
      {"", Fails::InvalidJson},
      {" \t\r\n ", Fails::InvalidJson},
      {"[]", Fails::InvalidJson},
      {"[", Fails::InvalidJson},
      {"\"text\"", Fails::InvalidJson},
      {"12", Fails::InvalidJson},
      {"true", Fails::InvalidJson},
      {"false", Fails::InvalidJson},
      {"null", Fails::InvalidJson},
      {R"({"a":[]})", Fails::InvalidJson},
      {R"({"a":{}})", Fails::InvalidJson},
      {"{}{}", Fails::InvalidJson},
      {"{} \"x\"", Fails::InvalidJson},
      {"{", Fails::InvalidJson},
      {R"({"a")", Fails::InvalidJson},
      {R"({"a":)", Fails::InvalidJson},
      {R"({"a":"b")", Fails::InvalidJson},
      {R"({"a":"b",)", Fails::InvalidJson},
      {R"({"a":12)", Fails::InvalidJson},  // the number itself is complete
      // Input that ends inside a token.
      {R"({"a":"b)", Fails::Eof},
      {R"({"ab)", Fails::Eof},
      {R"({"a":"\)", Fails::Eof},
      {R"({"a":"\u12)", Fails::Eof},
      {R"({"a":-)", Fails::Eof},
      {R"({"a":1.)", Fails::Eof},
      {R"({"a":1e)", Fails::Eof},
      {R"({"a":1E+)", Fails::Eof},
      {R"({"a":tr)", Fails::Eof},
      {R"({"a":fals)", Fails::Eof},
      {R"({"a":n)", Fails::Eof},
      // Grammar errors of the reader.
      {"{} x", Fails::Syntax},
      {"{}]", Fails::Syntax},
      {R"({"a":1,})", Fails::Syntax},
      {R"({"a" 1})", Fails::Syntax},
      {R"({"a":1 "b":2})", Fails::Syntax},
      {R"({a:1})", Fails::Syntax},
      {R"({1:1})", Fails::Syntax},
      {"\xEF\xBB\xBF{}", Fails::Syntax},
      {"}", Fails::Syntax},
      {R"({"a":01})", Fails::Syntax},
      {R"({"a":-x})", Fails::Syntax},
      {R"({"a":1.e5})", Fails::Syntax},
      {R"({"a":+1})", Fails::Syntax},
      {R"({"a":trux})", Fails::Syntax},
      {R"({"a":"\q"})", Fails::Syntax},
      {R"({"a":"\u12G4"})", Fails::Syntax},
      {"{\"a\":\"tab\there\"}", Fails::Syntax},
      {R"({"a":1e400})", Fails::Syntax},
      {R"({"a":-1e400})", Fails::Syntax},
  };
  for (const auto& c : cases) {
    // Both chunk sizes must give the same kind of error, so the result cannot depend on where
    // reads split a token.
    for (size_t chunk : {size_t{1}, size_t{1} << 20}) {
      auto got = Parse(c.in, chunk);
      ASSERT_FALSE(got.ok()) << c.in;
      std::string text = got.error().Text();
      switch (c.want) {
        case Fails::InvalidJson: EXPECT_EQ(text, "Invalid JSON") << c.in; break;
        case Fails::Eof: EXPECT_EQ(text, "unexpected EOF") << c.in; break;
        // For grammar errors only the kind is checked here; the exact wording is checked below.
        case Fails::Syntax:
          EXPECT_NE(text, "Invalid JSON") << c.in;
          EXPECT_NE(text, "unexpected EOF") << c.in;
          EXPECT_FALSE(text.empty()) << c.in;
          break;
      }
    }
  }
}

TEST(ResponsesTest, ReaderErrorsSayWhatWasWrong) {
  EXPECT_EQ(Parse(R"({"a":1,})").error().Text(),
            "invalid character '}' looking for beginning of object key string");
  EXPECT_EQ(Parse("\xEF\xBB\xBF{}").error().Text(),
            "invalid character '\\xef' looking for beginning of value");
  EXPECT_EQ(Parse(R"({"a":1e400})").error().Text(), "number 1e400 is out of range");
}

// Numbers are cut toward zero to integers: 2.9 gives 2, -2.9 gives -2, -0.5 gives 0.
// 9007199254740993 comes out as ...992, the nearest value a double holds. The tests expect 1e19,
// -1e19 and both 64-bit limits to come out as -9223372036854775808. A null value leaves no entry,
// and a lone surrogate escape becomes U+FFFD.
TEST(ResponsesTest, ValuesBecomeText) {
  auto got = Parse(R"( {
    "two":2.9, "minusTwo":-2.9, "half":0.5, "minusHalf":-0.5, "thousand":1e3,
    "huge":1e19, "minusHuge":-1e19, "max":9223372036854775807, "min":-9223372036854775808,
    "tiny":1e-400, "big":9007199254740993, "zero":-0,
    "yes":true, "no":false, "text":"  Mixed Case ", "empty":"", "gone":null,
    "esc":"\u00e9\ud83d\ude00\n\"\\\/\t", "lone":"\ud800x\udc00"
  } )");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  Responses want = {
      {"two", "2"},
      {"minustwo", "-2"},
      {"half", "0"},
      {"minushalf", "0"},
      {"thousand", "1000"},
      {"huge", "-9223372036854775808"},
      {"minushuge", "-9223372036854775808"},
      {"max", "-9223372036854775808"},  // 2^63-1 rounds up to 2^63
      {"min", "-9223372036854775808"},
      {"tiny", "0"},
      {"big", "9007199254740992"},
      {"zero", "0"},
      {"yes", "true"},
      {"no", "false"},
      {"text", "  Mixed Case "},
      {"empty", ""},
      {"esc", "\xC3\xA9\xF0\x9F\x98\x80\n\"\\/\t"},
      {"lone", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
  };
  EXPECT_EQ(*got, want);
}

// Keys are lower-cased, including non-ASCII letters, so "ÉTÉ" and its escaped spelling meet as
// "été" and the later value wins. A later null neither replaces nor removes an earlier value, and
// blanks after the object are allowed.
TEST(ResponsesTest, KeysFoldCaseAndLaterValuesWin) {
  struct {
    std::string in;
    Responses want;
  } cases[] = {
      {R"({"Group":"a","GROUP":"b"})", {{"group", "b"}}},
      {R"({"group":"a","Group":null})", {{"group", "a"}}},
      {R"({"group":null})", {}},
      {R"({"ÉTÉ":"x","\u00c9t\u00c9":"y"})", {{"été", "y"}}},
      {"{}\n\n   \r\n\t", {}},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(ResponsesTest, FolderFailsOnReading) {
  test::TempDir dir;
  // Opening a directory succeeds; the failure comes on reading and is named after the FdReader's
  // name, "answers".
  auto fd = common::OpenForReading(dir.path());
  ASSERT_TRUE(fd.ok()) << fd.error().Text();
  FdReader r(fd->get(), "answers");
  auto got = ParseResponses(r);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "read answers: is a directory");
}

// Standard input open on a file for the life of the guard, as `0<f`, `0<>f` or `0>>f` give.
class StdinOn {
 public:
  // The original stdin is saved with dup, and the file's descriptor is moved onto descriptor 0
  // with dup2 and then closed. O_CLOEXEC keeps the briefly held descriptor out of child processes.
  StdinOn(const std::string& path, int flags) : saved_(::dup(STDIN_FILENO)) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // Putting the saved descriptor back restores stdin for later tests.
  ~StdinOn() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Standard input named as the response file is read through it only when it may be read;
// otherwise the file is opened by its path. Either way a read error names the path.
TEST(ResponsesTest, ResponseFileThatIsStandardInput) {
  test::TempDir dir;
  const std::string path = dir / "r.json";
  test::WriteFile(path, R"({"a": "b"})");
  struct {
    const char* mode;
    int flags;
    bool throughStdin;
  } cases[] = {
      {"read", O_RDONLY, true},
      {"read and write", O_RDWR, true},
      {"append only", O_WRONLY | O_APPEND, false},
      {"write only", O_WRONLY, false},
  };
  // file.valid() tells which way was taken: it stays invalid when LoadResponseFile read through
  // stdin, and holds the descriptor when it opened the path itself. Stdin opened write-only cannot
  // be read, so the path is opened instead.
  for (const auto& c : cases) {
    StdinOn in(path, c.flags);
    common::Fd file;
    auto got = LoadResponseFile(path, file);
    ASSERT_TRUE(got.ok()) << c.mode << ": " << got.error().Text();
    EXPECT_EQ(*got, (Responses{{"a", "b"}})) << c.mode;
    EXPECT_EQ(file.valid(), !c.throughStdin) << c.mode;
  }
  // A directory on stdin can be opened for reading, so it is read through stdin, and its read
  // error is wrapped with the response file's path.
  StdinOn in(dir.path(), O_RDONLY);
  common::Fd file;
  auto got = LoadResponseFile(dir.path(), file);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "Error parsing response file '" + dir.path() + "' (read " + dir.path() + ": is a directory)");
}

}  // namespace
}  // namespace hx::cli
