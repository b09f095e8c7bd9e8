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
      // Not JSON: shown as received.
      {"task-1", "task-1"},
      {"\"password\"", "\"password\""},
      {R"({"password":"x")", R"({"password":"x")"},
      {R"({"password":"x"} {})", R"({"password":"x"} {})"},
      // The JSON reader ends the text at a NUL byte.
      {std::string("{\"key\" : 1}\0{\"key\":2}", 20), R"({"key" : "******"})"},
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
