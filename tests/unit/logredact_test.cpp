#include "common/logredact.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(RedactForLog, HidesSecretMembersOnly) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"({"Version":"1"})", R"({"Version":"1"})"},
      {R"({"b":1,"PASSWORD":"x","accountPassword":"y","groupCreateKey":"z","keyboard":"k"})",
       R"({"b":1,"PASSWORD":"******","accountPassword":"******","groupCreateKey":"******","keyboard":"k"})"},
      {R"([{"a":{"encryptionKEY":{"n":1}}},{"password":null}])", R"([{"a":{"encryptionKEY":"******"}},{"password":"******"}])"},
      {"task-1", "task-1"},
      {"\"password\"", "\"password\""},
      {R"({"password":"x")", R"({"password":"x")"},
      {"{\"password\":\"\xff\"}", R"({"password":"******"})"},
      // A lone surrogate elsewhere in the body must not leave the secret readable.
      {R"({"password":"s3cret","x":"\ud800"})", "{\"password\":\"******\",\"x\":\"\xEF\xBF\xBD\"}"},
      {R"({"x":"\udc00\\ud800","apiKey":"k"})", "{\"x\":\"\xEF\xBF\xBD\\\\ud800\",\"apiKey\":\"******\"}"},
      {R"({"x":"\ud83d\ude00"})", "{\"x\":\"\xF0\x9F\x98\x80\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

TEST(RedactForLog, DeepNestingIsShownAsReceived) {
  // Far deeper than any record; walking it recursively would exhaust the stack.
  const size_t depth = 1000000;
  std::string body = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(RedactForLog(body), body);
  std::string objects;
  for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  EXPECT_EQ(RedactForLog(objects), objects);
}

}  // namespace
}  // namespace hx::common
