/*
 * Tests the JSON reader and the Binder that maps object members onto C++ fields. Each parse goes
 * through a helper that also runs Check on the same text and expects the same verdict. Each Binder
 * decode runs both the one-pass Read and Parse followed by Decode, and expects matching outcomes
 * and field values. Cases cover what may follow a value, error texts that give a position but no
 * input bytes, a nesting limit, repair of broken UTF-8 and surrogates, member order and
 * duplicates, case-insensitive name matching and integer range checks.
 */
#include "common/jsonrecord.h"

#include <gtest/gtest.h>

#include <tuple>

namespace hx::common::json {
namespace {

using Kind = Value::Kind;

// Reduces a Status to "ok" or its error text, so two outcomes compare with one EXPECT_EQ.
std::string outcome(const Status& st) { return st.ok() ? "ok" : st.error().Text(); }

// Parses text, expecting Check to say the same of it as Parse.
Result<Value> parse(const std::string& text, Trailing t) {
  auto v = Parse(text, t);
  // Check must agree with Parse on every input fed through here, error text included.
  EXPECT_EQ(outcome(Check(text, t)), v.ok() ? "ok" : v.error().Text()) << text;
  return v;
}

// Records a failure but returns an empty Value instead of stopping, so the calling test can go on
// to its other cases.
Value mustParse(const std::string& text, Trailing t = Trailing::WhiteSpaceOnly) {
  auto v = parse(text, t);
  EXPECT_TRUE(v.ok()) << text << ": " << v.error().Text();
  return v.ok() ? *v : Value{};
}

TEST(JsonParse, WhatMayFollowTheValue) {
  // With Ignore, reading stops after the first complete value, so garbage, a second value or an
  // invalid byte after it all pass. WhiteSpaceOnly allows only space, tab, CR and LF after the
  // value. An incomplete or invalid first value fails either way, and a leading byte order mark is
  // refused in both modes.
  struct {
    std::string text;
    Trailing trailing;
    bool ok;
  } cases[] = {
      {"{} garbage", Trailing::Ignore, true},
      {"{}{\"a\":", Trailing::Ignore, true},
      {"truex", Trailing::Ignore, true},
      {"12abc", Trailing::Ignore, true},
      {"{} \xff", Trailing::Ignore, true},
      {"{} garbage", Trailing::WhiteSpaceOnly, false},
      {"{}{}", Trailing::WhiteSpaceOnly, false},
      {" \t\r\n{} \t\r\n", Trailing::WhiteSpaceOnly, true},
      {"{\"a\":1", Trailing::Ignore, false},
      {"[1,]", Trailing::Ignore, false},
      {"\xEF\xBB\xBF{}", Trailing::Ignore, false},
      {"\xEF\xBB\xBF{}", Trailing::WhiteSpaceOnly, false},
      // A NUL byte is no white space: the value does not end there.
      {std::string("{}\0junk", 7), Trailing::WhiteSpaceOnly, false},
      {std::string("{} \0", 4), Trailing::WhiteSpaceOnly, false},
      {std::string("[1,\0]", 5), Trailing::WhiteSpaceOnly, false},
      {std::string("\0{}", 3), Trailing::Ignore, false},
      {std::string("{}\0junk", 7), Trailing::Ignore, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text, c.trailing).ok(), c.ok) << c.text;
  }
}

TEST(JsonParse, NoValueAtAll) {
  for (std::string text : {"", "  \n\t"}) {
    // Empty or blank input reports "EOF" under Ignore but "unexpected end of JSON input" under
    // WhiteSpaceOnly.
    EXPECT_EQ(parse(text, Trailing::Ignore).error().Text(), "EOF");
    EXPECT_EQ(parse(text, Trailing::WhiteSpaceOnly).error().Text(), "unexpected end of JSON input");
  }
}

// A reply's bytes may be secret: the error tells where and what, and quotes none of them.
TEST(JsonParse, SyntaxErrorsQuoteNothingOfTheText) {
  // The column is the 1-based byte position of the fault. In the first case the object takes 24
  // bytes and is followed by a space, so the stray x sits at column 26.
  struct {
    std::string text, want;
  } cases[] = {
      {R"({"password":"TOPSECRET"} x)",
       "parse error at line 1, column 26: syntax error while parsing value - invalid literal; expected end "
       "of input"},
      {"{\"password\":\"TOP\x01SECRET\"}",
       "parse error at line 1, column 17: syntax error while parsing value - invalid string: control "
       "character "
       "U+0001 (SOH) must be escaped to \\u0001"},
      {R"({"password":"TOPSECRET)",
       "parse error at line 1, column 23: syntax error while parsing value - invalid string: missing closing "
       "quote"},
      {R"({"a":1}{"password":"TOPSECRET"})",
       "parse error at line 1, column 8: syntax error while parsing value - unexpected '{'; expected end of "
       "input"},
      {"{\"password\":\n 1e999}", "parse error at line 2, column 6: number overflow"},
      {std::string("{\"a\":\"x\"}\0TOPSECRET", 19),
       "parse error at line 1, column 10: syntax error while parsing value - invalid literal; expected end "
       "of input"},
      // Columns count the bytes received, an invalid byte as one.
      {"[\"\xff\xff\\ud800\xff\", \xff]",
       "parse error at line 1, column 15: syntax error while parsing value - invalid literal"},
      // A leading invalid byte reads as the start of a byte order mark.
      {std::string("\xff\xff{}\0junk", 9),
       "parse error at line 1, column 1: syntax error while parsing value - invalid BOM; must be 0xEF 0xBB 0xBF "
       "if given"},
      {"{\"\xff\xfe\":1, TOPSECRET}",
       "parse error at line 1, column 10: syntax error while parsing object key - invalid literal; expected "
       "string "
       "literal"},
  };
  for (const auto& c : cases) {
    // Every case is read under WhiteSpaceOnly, so text after the value is itself a syntax error.
    auto v = parse(c.text, Trailing::WhiteSpaceOnly);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().Text(), c.want) << c.text;
  }
}

TEST(JsonParse, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // 200000 open brackets must fail with "exceeded max depth" rather than nest that far.
  std::string deep(200000, '[');
  auto v = parse(deep, Trailing::Ignore);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().Text(), "exceeded max depth");
  // The bound is the same for all readings: 10000 levels are read.
  std::string limit = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_TRUE(parse(limit, Trailing::WhiteSpaceOnly).ok());
  // One level more than the limit, 10001, fails.
  EXPECT_FALSE(parse("[" + limit + "]", Trailing::WhiteSpaceOnly).ok());
}

TEST(JsonParse, StringsAreMendedToValidUtf8) {
  struct {
    std::string json;
    std::string want;
  } cases[] = {
      {R"("a\"b\\")", "a\"b\\"},
      {"\"a\xff" "b\"", "a\xEF\xBF\xBD" "b"},
      // One replacement per byte of a broken sequence.
      {"\"\xE2\x82x\"", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      {R"("\u00e9\n")", "\xC3\xA9\n"},
  };
  for (const auto& c : cases) {
    Value v = mustParse(c.json);
    EXPECT_EQ(v.kind, Kind::String) << c.json;
    EXPECT_EQ(v.text, c.want) << c.json;
  }
}

TEST(JsonParse, KeepsMembersInOrderWithDuplicatesAndNumberLiterals) {
  // Members stay in document order, including the duplicate "b" and the case variant "B". Numbers
  // keep their literal text, such as -0, 1.50, 2e3 and a 30-digit integer, rather than a converted
  // value.
  Value v = mustParse(
      R"({"b":1,"a":{"x":[-0,1.50,2e3,123456789012345678901234567890]},"B":"\u00ff\uDC00","b":null})");
  ASSERT_EQ(v.kind, Kind::Object);
  ASSERT_EQ(v.members.size(), 4u);
  EXPECT_EQ(v.members[0].name, "b");
  EXPECT_EQ(v.members[1].name, "a");
  EXPECT_EQ(v.members[2].name, "B");
  EXPECT_EQ(v.members[3].name, "b");
  EXPECT_EQ(v.members[0].value.text, "1");
  EXPECT_EQ(v.members[3].value.kind, Kind::Null);
  // members[1] is "a", whose only member "x" holds the four-item list.
  const Value& list = v.members[1].value.members[0].value;
  ASSERT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[0].text, "-0");
  EXPECT_EQ(list.items[1].text, "1.50");
  EXPECT_EQ(list.items[2].text, "2e3");
  EXPECT_EQ(list.items[3].text, "123456789012345678901234567890");
}

// Target record for the Binder tests. innerVersion and innerBuild receive the nested Inner
// object's members, flattened into this struct.
struct Sample {
  std::string name;
  bool flag = false;
  int64_t port = 0;
  std::vector<std::string> list;
  std::string innerVersion;
  std::string innerBuild;
  // Compares every field, so the one-pass and tree-based decodes can be checked for equal results.
  bool operator==(const Sample& o) const {
    return std::tie(name, flag, port, list, innerVersion, innerBuild) ==
           std::tie(o.name, o.flag, o.port, o.list, o.innerVersion, o.innerBuild);
  }
};

Binder sampleBinder(Sample& s) {
  Binder b("Sample");
  b.String("Name", &s.name)
      .Bool("Flag", &s.flag)
      .Integer("Port", &s.port, 0, 65535, "uint16")
      .StringList("List", &s.list)
      .Object("Inner", "Inner", [&s] {
        Binder inner("Inner");
        inner.String("Version", &s.innerVersion).String("Build", &s.innerBuild);
        return inner;
      });
  return b;
}

// Reads json into s in one pass, expecting the same outcome as parsing it and decoding the tree.
Status decodeSample(const std::string& json, Sample& s) {
  // fromTree starts as a copy of s, so both decode paths begin from the same values.
  Sample fromTree = s;
  Status read = sampleBinder(s).Read(json, Trailing::WhiteSpaceOnly);
  auto v = Parse(json, Trailing::WhiteSpaceOnly);
  // If parsing fails, its error stands in for the decode outcome, so Read must fail with the same
  // text.
  Status decoded = v.ok() ? sampleBinder(fromTree).Decode(*v) : Status(v.error());
  EXPECT_EQ(outcome(read), outcome(decoded)) << json;
  if (v.ok()) {
    // Field values are compared only when the text parsed, since Decode never ran otherwise.
    EXPECT_TRUE(s == fromTree) << json;
  }
  return read;
}

TEST(JsonBinder, MatchesMembersToFields) {
  Sample s;
  // Names match regardless of case. Unknown members such as other, x and y are skipped whatever
  // they hold, even where their contents would not fit the fields. A null in the string list
  // becomes an empty string. Inner appears three times: version comes from the first, build from
  // the second, and the final null leaves both.
  ASSERT_TRUE(decodeSample(R"({"name":"a","FLAG":true,"pOrT":8080,"list":["x",null,"y"],
      "inner":{"version":"1"},"other":[{}],"Inner":{"build":"7"},"Inner":null,
      "x":[1,{"name":5,"list":[2]},[[null]],"s"],"y":{"name":2,"inner":{"version":3}}})",
                           s)
                  .ok());
  EXPECT_EQ(s.name, "a");
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(s.list, (std::vector<std::string>{"x", "", "y"}));
  // A nested record merges what its members fill; null leaves it.
  EXPECT_EQ(s.innerVersion, "1");
  EXPECT_EQ(s.innerBuild, "7");
}

TEST(JsonBinder, LaterMemberWinsAcrossCaseVariantsAndNullKeepsTheValue) {
  Sample s;
  // Of the Name variants, the last non-null one, "b", wins; the trailing NAME:null does not clear
  // it. Likewise port ends at 2.
  ASSERT_TRUE(decodeSample(R"({"Name":"a","name":"b","NAME":null,"Port":1,"port":2})", s).ok());
  EXPECT_EQ(s.name, "b");
  EXPECT_EQ(s.port, 2);
}

TEST(JsonBinder, UnicodeCaseFolding) {
  std::string got;
  Binder b("T");
  b.String("Status", &got);
  // LATIN SMALL LETTER LONG S folds to s.
  ASSERT_TRUE(b.Read("{\"\xC5\xBFtatus\":\"x\"}", Trailing::WhiteSpaceOnly).ok());
  EXPECT_EQ(got, "x");
  // Statu and Statuses do not match Status, so got keeps "x" from the previous Read, and unmatched
  // members still let Read succeed.
  ASSERT_TRUE(b.Read(R"({"Statu":"y","Statuses":"z"})", Trailing::WhiteSpaceOnly).ok());
  EXPECT_EQ(got, "x");
}

TEST(JsonBinder, ExactNamePreferredWhenFieldsDifferOnlyByCase) {
  std::string upper, lower;
  Binder b("T");
  b.String("Key", &upper).String("key", &lower);
  // "key" and "Key" each go to their exact field. "KEY" has no exact match and lands in Key, the
  // first field declared, overwriting "u".
  ASSERT_TRUE(b.Read(R"({"key":"l","Key":"u","KEY":"first"})", Trailing::WhiteSpaceOnly).ok());
  EXPECT_EQ(upper, "first");
  EXPECT_EQ(lower, "l");
}

TEST(JsonBinder, WrongTypesFail) {
  // Whole-value errors say "into value of type Sample". Field errors name the field as declared
  // and its type, and range or form errors on integers also quote the literal. -0, 8.0 and 1e2 are
  // refused for Port. Element errors in List report the element type string.
  struct {
    std::string json;
    std::string want;
  } cases[] = {
      {R"([])", "cannot unmarshal array into value of type Sample"},
      {R"("x")", "cannot unmarshal string into value of type Sample"},
      {R"({"name":1})", "cannot unmarshal number into field Name of type string"},
      {R"({"name":{}})", "cannot unmarshal object into field Name of type string"},
      {R"({"flag":"true"})", "cannot unmarshal string into field Flag of type bool"},
      {R"({"flag":1})", "cannot unmarshal number into field Flag of type bool"},
      {R"({"port":"80"})", "cannot unmarshal string into field Port of type uint16"},
      {R"({"port":70000})", "cannot unmarshal number 70000 into field Port of type uint16"},
      {R"({"port":65536})", "cannot unmarshal number 65536 into field Port of type uint16"},
      {R"({"port":-1})", "cannot unmarshal number -1 into field Port of type uint16"},
      {R"({"port":-0})", "cannot unmarshal number -0 into field Port of type uint16"},
      {R"({"port":80.5})", "cannot unmarshal number 80.5 into field Port of type uint16"},
      {R"({"port":8.0})", "cannot unmarshal number 8.0 into field Port of type uint16"},
      {R"({"port":1e2})", "cannot unmarshal number 1e2 into field Port of type uint16"},
      {R"({"list":"x"})", "cannot unmarshal string into field List of type []string"},
      {R"({"list":["x",1]})", "cannot unmarshal number into field List of type string"},
      {R"({"inner":"x"})", "cannot unmarshal string into field Inner of type Inner"},
      {R"({"inner":{"version":true}})", "cannot unmarshal bool into field Version of type string"},
      // Every member is checked, not only the one that wins.
      {R"({"name":1,"name":"ok"})", "cannot unmarshal number into field Name of type string"},
      // The first failing member in document order is reported.
      {R"({"flag":1,"name":1})", "cannot unmarshal number into field Flag of type bool"},
      {R"({"inner":{"build":{}},"name":1})", "cannot unmarshal object into field Build of type string"},
      {R"({"name":[1,{"a":2}]})", "cannot unmarshal array into field Name of type string"},
      {R"({"inner":[{"version":1}]})", "cannot unmarshal array into field Inner of type Inner"},
      {R"({"list":{"a":["x"]}})", "cannot unmarshal object into field List of type []string"},
      {R"({"list":["x",["y"]]})", "cannot unmarshal array into field List of type string"},
      {R"({"list":["a"],"list":["b",{}]})", "cannot unmarshal object into field List of type string"},
      {R"([{"name":"a"}])", "cannot unmarshal array into value of type Sample"},
      // A syntax error anywhere comes before any decoding failure.
      {R"({"name":1} x)",
       "parse error at line 1, column 12: syntax error while parsing value - invalid literal; expected end "
       "of "
       "input"},
      {R"({"flag":1,"other":[[],{"a":}]})",
       "parse error at line 1, column 28: syntax error while parsing value - unexpected '}'; expected '[', "
       "'{', or a literal"},
      {"{\"other\":" + std::string(10001, '[') + std::string(10001, ']') + "}", "exceeded max depth"},
  };
  for (const auto& c : cases) {
    Sample s;
    // Each case starts from a default Sample, so no values carry over between rows.
    Status st = decodeSample(c.json, s);
    ASSERT_FALSE(st.ok()) << c.json;
    EXPECT_EQ(st.error().Text(), c.want) << c.json;
  }
}

TEST(JsonBinder, IntegerBounds) {
  // got starts at 42, so a failed read can be seen to leave the target untouched. Bounds are
  // inclusive at both ends: the full int64 range is accepted exactly, and one beyond it fails.
  struct {
    std::string lit;
    int64_t min, max;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0", 0, 65535, true, 0},
      {"65535", 0, 65535, true, 65535},
      {"-0", INT64_MIN, INT64_MAX, true, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
      {"9223372036854775807", INT64_MIN, INT64_MAX, true, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
      {"-9223372036854775809", INT64_MIN, INT64_MAX, false, 0},
      {"99999999999999999999999", INT64_MIN, INT64_MAX, false, 0},
      {"-3", -10, -5, false, 0},
      {"-7", -10, -5, true, -7},
  };
  for (const auto& c : cases) {
    int64_t got = 42;
    Binder b("T");
    b.Integer("N", &got, c.min, c.max, "int");
    Status st = b.Read("{\"N\":" + c.lit + "}", Trailing::WhiteSpaceOnly);
    EXPECT_EQ(st.ok(), c.ok) << c.lit;
    EXPECT_EQ(got, c.ok ? c.want : 42) << c.lit;
  }
}

}  // namespace
}  // namespace hx::common::json
