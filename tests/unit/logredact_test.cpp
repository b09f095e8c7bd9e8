#include "common/logredact.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(RedactForLog, MasksSecretValuesInPlace) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"({ "type" : "Completed" })", R"({ "type" : "Completed" })"},
      {R"({"x":"\u00e9\ud83d\ude00\/\n"})", R"({"x":"\u00e9\ud83d\ude00\/\n"})"},
      {R"({"b":1,"PASSWORD":"x","accountPassword":"y","groupCreateKey":"z","keyboard":"k"})",
       R"({"b":1,"PASSWORD":"******","accountPassword":"******","groupCreateKey":"******","keyboard":"k"})"},
      // Any value type goes whole, brackets and quotes inside strings included.
      {R"([{"a":{"encryptionKEY":{"n":1}}},{"password":null}])",
       R"([{"a":{"encryptionKEY":"******"}},{"password":"******"}])"},
      {"{ \"password\" :\n\t[1, {\"x\":\"]}\\\"\"}] , \"b\" : \"a\\\"key\" }",
       "{ \"password\" :\n\t\"******\" , \"b\" : \"a\\\"key\" }"},
      {R"({"k":[{"apiKey":-1.5e3},{"key" : true}]})", R"({"k":[{"apiKey":"******"},{"key" : "******"}]})"},
      // Names are compared as decoded.
      {R"({"pass\u0057ord":"x","\u006bey":2,"a\"key":"y","\ud83d\ude00Key":"z","API\u212aEY":"w"})",
       R"({"pass\u0057ord":"******","\u006bey":"******","a\"key":"******","\ud83d\ude00Key":"******","API\u212aEY":"******"})"},
      {R"({"\ud800Key":"x","x\udc00password":1,"keys":"k","pass word":"p","key\u0073":"q"})",
       R"({"\ud800Key":"******","x\udc00password":"******","keys":"k","pass word":"p","key\u0073":"q"})"},
      {R"({"key":"a","key":"b"})", R"({"key":"******","key":"******"})"},
      {"{\"password\":\"\xff\",\"n\":\"\xfe\"}", "{\"password\":\"******\",\"n\":\"\xfe\"}"},
      // A lone surrogate elsewhere in the body must not leave the secret readable.
      {R"({"password":"s3cret","x":"\ud800"})", R"({"password":"******","x":"\ud800"})"},
      {R"({"x":"\udc00\\ud800","apiKey":"k"})", R"({"x":"\udc00\\ud800","apiKey":"******"})"},
      {"\"password\"", "\"password\""},
      // The JSON reader ends the text at a NUL byte.
      {std::string("{\"key\" : 1}\0{\"key\":2}", 20), R"({"key" : "******"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// In broken JSON a secret string is masked to its closing quote (or the end of the body), and
// any other secret value to the end of the body, as where it ends cannot be told.
TEST(RedactForLog, MasksSecretValuesOfBrokenJson) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"({"password":"TOPSECRET"} x)", R"({"password":"******"} x)"},
      {"{\"password\":\"TOP\x01SECRET\",\"a\":1}", R"({"password":"******","a":1})"},
      {R"({"password":"TOPSECRET)", R"({"password":"******")"},
      {R"({"a":1}{"password":"TOPSECRET"})", R"({"a":1}{"password":"******"})"},
      {R"({"a":"b" "password":"s", "c":1})", R"({"a":"b" "password":"******", "c":1})"},
      {R"([1] "apiKey": "s")", R"([1] "apiKey": "******")"},
      // A secret value that is itself followed by a colon names the next one, whatever it says.
      {R"({"key":"x-key":"TOPSECRET", "a": 1)", R"({"key":"******":"******", "a": 1)"},
      {R"({"key":"x":"TOPSECRET", "a": 1)", R"({"key":"******":"******", "a": 1)"},
      {R"({"key": 12, "b": x})", R"({"key": "******")"},
      {R"({"key": TOP SECRET, "b": 1})", R"({"key": "******")"},
      {R"({"key": ["TOP", "SECRET"], "b": 1)", R"({"key": "******")"},
      {R"({"password": )", R"({"password": )"},
      {std::string("{\"a\":1} x\0{\"key\":\"s\"}", 21), std::string("{\"a\":1} x\0{\"key\":\"******\"}", 26)},
      {R"(404 {"key": "s"})", R"(404 {"key": "******"})"},
      // Not JSON at all: shown as received.
      {"task-1", "task-1"},
      {R"(<p>{"password":"x"}</p>)", R"(<p>{"password":"x"}</p>)"},
      {R"(Error {"key": 1})", R"(Error {"key": 1})"},
      {std::string("\0{\"key\":1}", 10), std::string("\0{\"key\":1}", 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

TEST(RedactForLog, DeepNestingIsMaskedToo) {
  // Far deeper than any record; a recursive walk would exhaust the stack.
  const size_t depth = 1000000;
  std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(RedactForLog(arrays), arrays);
  std::string objects;
  for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  std::string closing(depth, '}');
  EXPECT_EQ(RedactForLog(objects + "{\"key\":[[\"s\"]]}" + closing),
            objects + "{\"key\":\"******\"}" + closing);
}

}  // namespace
}  // namespace hx::common
