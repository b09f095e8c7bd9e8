/*
 * Checks the hand-off frame that carries a DaemonCommand. EncodeFrame writes a four-byte
 * big-endian body length followed by compact JSON holding Executable and then Args, and
 * readJsonMsg reads one such frame back from a ByteReader. The helpers build a raw length header
 * by hand and feed bytes through a StringReader with a chunk size, which the round-trip test
 * varies to force short reads. The cases cover exact bytes on the wire, round trips of awkward
 * strings, replacement of invalid UTF-8, the reader's error texts, lenient body decoding, and
 * reader errors passed through unchanged.
 */
#include "common/daemonFrame.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

// Most significant byte first, matching the frame's big-endian length; for example, n = 27 gives
// the bytes 0, 0, 0, 27.
std::string header(uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

// The chunk value is passed on to StringReader, so callers can cut the bytes into reads of that
// size.
Result<DaemonCommand> readAll(const std::string& bytes, size_t chunk = 0) {
  StringReader r(bytes, chunk);
  return readJsonMsg(r);
}

TEST(DaemonFrameTest, FrameIsBigEndianLengthThenCompactJsonInMemberOrder) {
  // The expected header is computed from this body's own length, so the test pins the exact JSON
  // text and member order, not a hand-counted size.
  std::string body = R"({"Executable":"/opt/jre/bin/java","Args":["/opt/jre/bin/java","-Dx=1","Main"]})";
  std::string frame = EncodeFrame({"/opt/jre/bin/java", {"/opt/jre/bin/java", "-Dx=1", "Main"}});
  EXPECT_EQ(frame, header(static_cast<uint32_t>(body.size())) + body);
  // An empty command still writes both members: {"Executable":"","Args":[]} is 27 bytes, which is
  // the length in the header.
  EXPECT_EQ(EncodeFrame({"", {}}), header(27) + R"({"Executable":"","Args":[]})");
}

TEST(DaemonFrameTest, WordsSurviveTheRoundTripUnchangedEvenWithShortReads) {
  // Quotes, backslashes, control bytes, DEL, multibyte UTF-8, an empty word and HTML-special
  // characters must all come back byte for byte after escaping and decoding.
  DaemonCommand cmd{"/j a\"v\\a", {"", "quote\"", "back\\slash", "ctl\x01\t\n\x7f", "caf\xc3\xa9 \xf0\x9f\x98\x80", "<&>"}};
  // Chunks of 1 and 3 bytes split the header and escape sequences across separate reads.
  for (size_t chunk : {0, 1, 3}) {
    auto got = readAll(EncodeFrame(cmd), chunk);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->Executable, cmd.Executable);
    EXPECT_EQ(got->Args, cmd.Args) << "chunk " << chunk;
  }
}

TEST(DaemonFrameTest, EachInvalidByteBecomesAReplacementCharacter) {
  // Each case lists how many replacement characters stand for the bad input; for example, the
  // three-byte surrogate becomes three, and the valid last case is left as it is.
  const std::string r = "\xEF\xBF\xBD";
  struct {
    std::string in, want;
  } cases[] = {
      {"a\xff" "b", "a" + r + "b"},
      {"\xe2\x82", r + r},                       // truncated sequence
      {"\xed\xa0\x80", r + r + r},               // surrogate
      {"\xc0\xaf", r + r},                       // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xf0\x9f\x98\x80\xc3\xa9", "\xf0\x9f\x98\x80\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceInvalidUtf8(c.in), c.want) << c.in;
    // The same input also goes through a frame round trip, and both the executable and an argument
    // must come back already replaced.
    auto got = readAll(EncodeFrame({c.in, {c.in}}));
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(got->Executable, c.want) << c.in;
    EXPECT_EQ(got->Args.at(0), c.want) << c.in;
  }
}

// No bytes at all give "EOF", and a partial header gives "unexpected EOF". A full header with a
// partial body gives "unexpected EOF", and a full header with no body bytes gives plain "EOF". A
// length above maxFrameSize is refused from the header alone: the 0xFFFFFFFF case has only two
// body bytes, yet it reports the size and not EOF.
TEST(DaemonFrameTest, ReaderErrors) {
  struct {
    std::string bytes, want;
  } cases[] = {
      {"", "EOF"},
      {std::string(1, '\0'), "unexpected EOF"},
      {std::string(2, '\0'), "unexpected EOF"},
      {std::string(3, '\0'), "unexpected EOF"},
      {header(10) + "{\"Ex", "unexpected EOF"},
      {header(10), "EOF"},  // nothing of the body yet
      {header(maxFrameSize + 1), "hand-off frame too large"},
      {header(0xFFFFFFFF) + "{}", "hand-off frame too large"},
  };
  for (const auto& c : cases) {
    auto got = readAll(c.bytes);
    ASSERT_FALSE(got.ok()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.error().Text(), c.want) << testing::PrintToString(c.bytes);
  }
}

// Decoding is lenient. Member names match in any case, unknown members are ignored, null reads as
// an empty string, and missing members keep their empty defaults. An empty body, a non-object, a
// wrong type or truncated JSON fail, and the only requirement is that the error text is not empty.
TEST(DaemonFrameTest, BodyDecoding) {
  struct {
    std::string body;
    bool ok;
    std::string exe;
    std::vector<std::string> args;
  } cases[] = {
      {"{}", true, "", {}},
      {R"({"executable":"/x","ARGS":["a"],"Other":1})", true, "/x", {"a"}},
      {R"({"Executable":null,"Args":["a",null]})", true, "", {"a", ""}},
      {"", false},
      {"[1]", false},
      {R"({"Executable":5})", false},
      {R"({"Args":"a"})", false},
      {R"({"Args":[1]})", false},
      {R"({"Executable":"/x")", false},
  };
  for (const auto& c : cases) {
    // Each body gets an exact header, so only the JSON decoding is under test.
    auto got = readAll(header(static_cast<uint32_t>(c.body.size())) + c.body);
    ASSERT_EQ(got.ok(), c.ok) << c.body;
    if (!c.ok) {
      EXPECT_FALSE(got.error().Text().empty()) << c.body;
      continue;
    }
    EXPECT_EQ(got->Executable, c.exe) << c.body;
    EXPECT_EQ(got->Args, c.args) << c.body;
  }
}

TEST(DaemonFrameTest, ReadErrorsPassUnchanged) {
  // Every read fails, and readJsonMsg must return that error text with no context added.
  struct Failing : ByteReader {
    Result<size_t> Read(char*, size_t) override { return NewError("read |3: bad file descriptor"); }
  } failing;
  auto got = readJsonMsg(failing);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "read |3: bad file descriptor");
}

}  // namespace
}  // namespace hx::common
