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
      // Names match as the record reader matches them, with Unicode case folding (long s).
      {R"({"pa\u017f\u017fword":"S","x":1})", R"({"pa\u017f\u017fword":"******","x":1})"},
      {"{\"PA\xC5\xBF\xC5\xBFWORD\":\"S\"}", "{\"PA\xC5\xBF\xC5\xBFWORD\":\"******\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// A body that is not valid JSON but starts like it is shown up to the end of the first secret
// name anywhere in it, quoted or not, and masked from there on: where a value ends cannot be
// told in broken text.
TEST(RedactForLog, MasksBrokenJsonFromTheFirstSecretName) {
  const std::string bom = "\xEF\xBB\xBF";
  struct {
    std::string in, want;
  } cases[] = {
      {R"({"password":"TOPSECRET"} x)", R"({"password******)"},
      {R"({"note":"he said "hi", "password":"S"})", R"({"note":"he said "hi", "password******)"},
      {R"({'password':'S'})", R"({'password******)"},
      {R"({password:"S"})", R"({password******)"},
      {"{\"password\"\f:\"S\"}", R"({"password******)"},
      {bom + R"({"password":"S)", bom + R"({"password******)"},
      {std::string("\0{\"password\":\"S\"}", 17), std::string("\0{\"password******", 17)},
      {" \t\x01\xC2\xA0" + bom + R"([{"apiKey": 1)", " \t\x01\xC2\xA0" + bom + R"([{"apiKey******)"},
      // The first name wins, and a name's letters count decoded and case-folded.
      {R"({"monkey":"S","password":"T")", R"({"monkey******)"},
      {R"({"pa\u017f\u017fword":"S")", R"({"pa\u017f\u017fword******)"},
      {R"({"pass\u0077ord":"S")", R"({"pass\u0077ord******)"},
      {"{\"API\xE2\x84\xAA"
       "EY\":\"S\"",
       "{\"API\xE2\x84\xAA"
       "EY******"},
      {R"({"k\ey":"S")", R"({"k\ey******)"},
      {R"([1] "KEY": "s")", R"([1] "KEY******)"},
      {R"({"password": )", R"({"password******)"},
      {R"({"password")", R"({"password******)"},
      {std::string("{\"key\" : 1}\0{\"key\":2}", 20), R"({"key******)"},
      // Started as JSON in the old sense too (a token other than an object or array).
      {R"(404 {"key": "s"})", R"(404 {"key******)"},
      {R"("x", "password": "s")", R"("x", "password******)"},
      // No secret name: shown whole, whatever follows a NUL byte.
      {std::string("{\"error\":\"x\"}\0trace", 19), std::string("{\"error\":\"x\"}\0trace", 19)},
      {R"({"pass word":"p", "ke y": 1)", R"({"pass word":"p", "ke y": 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// Any other text, and every string inside a valid reply, hides what follows the first secret
// name used as a key; prose that only mentions one stays whole.
TEST(RedactForLog, KeyedSecretNameHidesTheRest) {
  struct {
    std::string in, want;
  } cases[] = {
      {"task-1", "task-1"},
      {"Password must be at least 8 characters and hold a digit",
       "Password must be at least 8 characters and hold a digit"},
      {"the key is wrong; passwords differ", "the key is wrong; passwords differ"},
      // In quotes, or followed by ':' or '=' past quotes, backslashes and white space.
      {R"(<p>{"password":"x"}</p>)", R"(<p>{"password******)"},
      {"\xE2\x80\x8B{\"password\":\"S\"}", "\xE2\x80\x8B{\"password******"},
      {"\xFF{\"password\":\"S\"}", "\xFF{\"password******"},
      {")]}',\n{\"password\":\"S\"}", ")]}',\n{\"password******"},
      {R"(error: {"accountPassword":"S"})", R"(error: {"accountPassword******)"},
      {R"(<pre>{"accountEncryptionKey":"S"}</pre>)", R"(<pre>{"accountEncryptionKey******)"},
      {R"x([Source: (String)"{\"accountPassword\":\"S\"}"; line: 1])x",
       R"x([Source: (String)"{\"accountPassword******)x"},
      {"Account{name=acct, password=S}", "Account{name=acct, password******"},
      {"X-Api-Key: S", "X-Api-Key******"},
      {"db.password \\\" = S", "db.password******"},
      {"use 'key' S", "use 'key******"},
      {R"(error: {"password hash":"S"})", R"(error: {"password hash******)"},
      {"pa\\u0073sword=S", "pa\\u0073sword******"},
      {"PA\xC5\xBF\xC5\xBFWORD: S", "PA\xC5\xBF\xC5\xBFWORD******"},
      // A name followed by anything else, or quoted on one side only, is no key.
      {"password hint: S", "password hint: S"},
      {R"(a "password hint" S)", R"(a "password hint" S)"},
      {"keys: S, monkey business = fine", "keys: S, monkey business = fine"},
      {R"(Error {"key": 1})", R"(Error {"key******)"},
      {std::string("\0x{\"key\":1}", 11), std::string("\0x{\"key******", 13)},
      // Inside a valid reply: each string's rest, the reply staying JSON.
      {R"({"error":"... {\"accountPassword\":\"S\"} ...","n":1})",
       R"({"error":"... {\"accountPassword******","n":1})"},
      {R"({"message":"Account{name=acct, password=S}"})",
       R"({"message":"Account{name=acct, password******"})"},
      {R"("encryptionKey: S")", R"("encryptionKey******")"},
      {R"(["a\u0020key=S", "Password must be 8 long"])",
       R"(["a\u0020key******", "Password must be 8 long"])"},
      {R"({"x password=S":1})", R"({"x password******":"******"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  EXPECT_EQ(RedactText(R"({"password":"S"})"), R"({"password******)");
  EXPECT_EQ(RedactText("Disk full"), "Disk full");
}

TEST(RedactForLog, DeepNestingIsMaskedToo) {
  // Far deeper than any record; a recursive walk would exhaust the stack.
  const size_t depth = 1000000;
  std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(RedactForLog(arrays), arrays);
  std::string objects;
  for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  std::string closing(depth, '}');
  // Deeper than the reply reader goes: broken for it, so masked from the name on.
  EXPECT_EQ(RedactForLog(objects + "{\"key\":[[\"s\"]]}" + closing), objects + "{\"key******");
  std::string valid;
  for (size_t i = 0; i < 5000; ++i) valid += "{\"a\":";
  EXPECT_EQ(RedactForLog(valid + "{\"key\":[[\"s\"]]}" + std::string(5000, '}')),
            valid + "{\"key\":\"******\"}" + std::string(5000, '}'));
}

}  // namespace
}  // namespace hx::common
