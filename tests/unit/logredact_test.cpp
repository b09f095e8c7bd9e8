#include "common/logredact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/htmlEntities.h"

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
      // Quotes of every kind, full-width separators, invisible gaps, elements.
      {"&quot;accountPassword&quot;:&quot;S&quot;", "&quot;accountPassword******"},
      {"&#34;password&#x22;: S", "&#34;password******"},
      {"&#39;key&apos; S", "&#39;key******"},
      {"\xE2\x80\x9Cpassword\xE2\x80\x9D: S", "\xE2\x80\x9Cpassword******"},
      {"\xC2\xAB" "encryptionKey\xC2\xBB = S", "\xC2\xAB" "encryptionKey******"},
      {"\xE2\x80\x98key\xE2\x80\x99 S", "\xE2\x80\x98key******"},
      {"`password`: S", "`password******"},
      {"password\xEF\xBC\x9A S", "password******"},
      {"key \xEF\xBC\x9D S", "key******"},
      {"password\xE2\x80\x8B: S", "password******"},
      {"\xE2\x80\x9Cmy password\xE2\x80\x9D = S", "\xE2\x80\x9Cmy password******"},
      {"<password>S</password>", "<password******"},
      {"<accountPassword type=\"text\">S</accountPassword>", "<accountPassword******"},
      {"<apiKey/>S", "<apiKey******"},
      {"&lt;password&gt;S&lt;/password&gt;", "&lt;password******"},
      {"see <keys> and a<key", "see <keys> and a<key"},
      {"a \xE2\x80\x9Cpassword hint\xE2\x80\x9D S", "a \xE2\x80\x9Cpassword hint\xE2\x80\x9D S"},
      // Inside a valid reply: each string's rest, the reply staying JSON.
      {R"({"error":"... {\"accountPassword\":\"S\"} ...","n":1})",
       R"({"error":"... {\"accountPassword******","n":"******"})"},
      {R"({"message":"Account{name=acct, password=S}"})",
       R"({"message":"Account{name=acct, password******"})"},
      {R"("encryptionKey: S")", R"("encryptionKey******")"},
      {R"(["a\u0020key=S", "Password must be 8 long"])", R"(["a\u0020key******", "******"])"},
      {R"({"x password=S":1})", R"({"x password******":"******"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  EXPECT_EQ(RedactText(R"({"password":"S"})"), R"({"password******)");
  EXPECT_EQ(RedactText("Disk full"), "Disk full");
}

// In a valid reply a string that is wholly a secret name hides every value after it in its
// object or array (those of an array as one mask), and a name or string that lost anything to
// the mask counts as one.
TEST(RedactForLog, ValueNamingASecretHidesWhatFollows) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"([{"name":"password","value":"S"}])", R"([{"name":"password","value":"******"}])"},
      // Values hidden one after another in an array show as one mask.
      {R"([["password","S",{"a":1}],["x","y"]])", R"([["password","******"],["x","y"]])"},
      {R"(["password", 1 ,[2],
 {"a":3} ])", R"(["password", "******" ])"},
      {R"({"a":1,"loc":["body","password",1,1],"b":[1,1]})",
       R"({"a":"******","loc":["body","password","******"],"b":"******"})"},
      {R"({"status":400,"errors":[{"field":"accountPassword","rejectedValue":"S","code":3}],"n":1})",
       R"({"status":400,"errors":[{"field":"accountPassword","rejectedValue":"******","code":"******"}],"n":1})"},
      {R"({"field":"pass\u0077ord","v":"S"})", R"({"field":"pass\u0077ord","v":"******"})"},
      // Only what follows, and only a whole name.
      {R"(["S","key"])", R"(["S","key"])"},
      {R"(["the key is","S"])", R"(["the key is","S"])"},
      {R"({"password":"x","note":"S"})", R"({"password":"******","note":"S"})"},
      // What the mask took decides nothing: both names show as ":::key******".
      {R"([{"a":{":::key::::::::encryptionKEY":{"n":[1,"_"]}}}])", R"([{"a":{":::key******":"******"}}])"},
      {R"([{"a":{":::key::::::::encryptionKEX":{"n":[1,"_"]}}}])", R"([{"a":{":::key******":"******"}}])"},
      {R"(["key:aaa","S"])", R"(["key******","******"])"},
      {R"(["key:bbbkey","S"])", R"(["key******","******"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// A held secret is hidden in every form a reply may write it, one character's form free of
// the next's, and a valid reply stays valid JSON.
TEST(RedactForLog, HeldSecretsHiddenInEveryForm) {
  ForgetSecrets();
  RegisterSecret("p\"a/<&+ \xC3\xA9\xF0\x9F\x98\x80");
  RegisterSecret("S3cretPW");
  RegisterSecret("abc");  // too short to hold: only a keyed name hides it
  struct {
    std::string in, want;
  } cases[] = {
      {"The value S3cretPW does not open this account", "The value ****** does not open this account"},
      {"p\"a/<&+ \xC3\xA9\xF0\x9F\x98\x80!", "******!"},
      {R"({"m":"p\"a\/\u003c\u0026+ \u00e9\ud83d\ude00"})", R"({"m":"******"})"},
      {R"({"m":"p\u0022a/\u003C\u0026\u002B\u0020\u00E9\uD83D\uDE00 x"})", R"({"m":"****** x"})"},
      {"p%22a%2F%3C%26%2B+%C3%A9%F0%9F%98%80&x=1", "******&x=1"},
      {"p%22a%2f%3c%26%2b%20%c3%a9%f0%9f%98%80", "******"},
      {"p&quot;a/&lt;&amp;+ &eacute;&#x1F600;", "******"},
      {"p&#34;a&#47;&#60;&#38;&#43;&#32;&#233;&#128512;", "******"},
      {"S\\u0033cr%65t&#80;&#x57;.", "******."},
      {"Account{password=S3cretPW}", "Account{password******"},
      {"x S3cretPW password=y", "x ****** password******"},
      // A secret reaching past a keyed name's cut is hidden whole.
      {"S3cretpassword: S3cretPW", "S3cretpassword******"},
      {"a S3cretP", "a S3cretP"},
      {"abc abc", "abc abc"},
      {R"({"a":{"t":"xS3cretPWy"},"b":12,"c":["S3cr\u0065tPW"]})",
       R"({"a":"******","b":"******","c":["******"]})"},
      {R"({"p":"a","q":"S3cretPW","r":"z"})", R"({"p":"******","q":"******","r":"******"})"},
      // Broken JSON: masked before the first secret name, cut after it.
      {R"({"m":"S3cretPW", "key)", R"({"m":"******", "key******)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  EXPECT_EQ(RedactForLog(R"({"pin":31415926})"), R"({"pin":31415926})");
  RegisterSecret("31415926");
  EXPECT_EQ(RedactForLog(R"({"pin":31415926,"n":1})"), R"({"pin":"******","n":1})");
  // Read again where the object turns out to be named late.
  EXPECT_EQ(RedactForLog(R"({"a":"x","h":[31415926,2,"S3cretPW",3]})"),
            R"({"a":"******","h":["******",2,"******","******"]})");
  ForgetSecrets();
  EXPECT_EQ(RedactText("S3cretPW"), "S3cretPW");
}

// Character references are read as HTML reads them: every name of its list (a legacy one also
// without ';'), numbers of any length with or without ';', 0x80 to 0x9F as windows-1252.
TEST(RedactForLog, HeldSecretInEveryHtmlReference) {
  ForgetSecrets();
  RegisterSecret("Wm3\xE2\x82\xACq\xCE\xB1\xE2\x84\xA2\xE2\x80\x94z/!#$(*+@k9");
  RegisterSecret("\xC2\xA9 fjord&<99");
  RegisterSecret("\xE2\x89\x82\xCC\xB8" "abc1");
  struct {
    std::string in, want;
  } cases[] = {
      {"Bad Wm3&euro;q&alpha;&trade;&mdash;z/!#$(*+@k9.", "Bad ******."},
      {"Bad Wm3&#x20AC;q&#945;&#8482;&#8212;z&sol;&excl;&num;&dollar;&lpar;&ast;&plus;&commat;k9.",
       "Bad ******."},
      {"Wm3&#0000008364;q&#0000000945;&#x00000002122;&#0000008212;z/!#$(*+@k9", "******"},
      {"Wm3&#8364q&#945&#x2122&#8212z&#47&#33#$(*+@k9", "******"},
      {"Wm3&#128;q&alpha;&#153;&#151;z/!#$(*+@k9", "******"},
      {R"({"m":"Wm3&euro;q&alpha;&trade;&mdash;z&sol;!#$(*+@k9"})", R"({"m":"******"})"},
      // Legacy names bare; a two-character name, whole or from its second character.
      {"&copy &fjlig;ord&amp&LT99", "******"},
      {"&COPY&#x20;f&#106;ord&AMP;&lt;99!", "******!"},
      {"&NotEqualTilde;abc1 &#x2242;&#x338;abc1", "****** ******"},
      // Not the secret as HTML reads it: &#128; is not U+0080, &notin; is not "¬in;".
      {"Wm3&#8364;q&alpha;&trade;&mdash;z/!#$(*+@k", "Wm3&#8364;q&alpha;&trade;&mdash;z/!#$(*+@k"},
      {"&copy fjord&amp;<99x", "******x"},
      {"&copy fjord&ampx<99", "&copy fjord&ampx<99"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  ForgetSecrets();
}

// One pass finds every secret wherever matches overlap, restart or nest, and masks exactly
// their bytes.
TEST(RedactForLog, HeldSecretsFoundInOnePass) {
  ForgetSecrets();
  const std::string repetitive = std::string(249, 'a') + "b";
  RegisterSecret(repetitive);
  RegisterSecret("S3cretPW");
  RegisterSecret("cdef");
  RegisterSecret("abcdXYZW");
  RegisterSecret("XYZWefgh");
  RegisterSecret("p%41ss");
  RegisterSecret("%%%%");
  struct {
    std::string in, want;
  } cases[] = {
      {"x" + std::string(300, 'a') + "by", "x" + std::string(51, 'a') + "******y"},
      {std::string(300, 'a'), std::string(300, 'a')},
      {std::string(249, 'a') + "%62 a&#98;", "****** a&#98;"},
      {"S3cretS3cretPW S3cretS3cretS", "S3cret****** S3cretS3cretS"},
      {"xxabcdefgzz abcdefgh", "xxab******gzz ab******gh"},
      {"abcdXYZWefgh-abcdXYZ", "******-abcdXYZ"},
      // A secret that holds what is also an encoding, written as sent or with it encoded.
      {"p%41ss p%2541ss p&#37;41ss pAss", "****** ****** ****** pAss"},
      {"%25%%25% %%%", "****** %%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  ForgetSecrets();
}

// A value written through a chain of encodings, each reading what the one before wrote, is
// found in every layer: the forms are what Python's own encoders write, composed, and Python's
// decoders read back (json.loads, html.unescape, urllib.parse.unquote_plus, ast.literal_eval).
TEST(RedactForLog, HeldSecretReadThroughChainsOfEncodings) {
  struct {
    std::string secret, written;
  } cases[] = {
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\u0026#34;\u00e4/\u0026lt;\u0026amp;\u0026gt;+ pw)~"},  // html then JSON, as Go writes them
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\u0026quot\u003B\u00E4\u002F\u0026lt\u003B\u0026amp\u003B\u0026gt\u003B\u002B\u0020pw)~"},  // html then JSON, upper-case hex
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\\\"\\u00e4/<&>+ pw)~"},  // JSON in JSON
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW"ä/<&>+ pw)~"},  // Python repr
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\"\u00e4/<&>+ pw)~"},  // Python repr in JSON
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\u002522\u0025C3\u0025A4\u00252F\u00253C\u002526\u00253E\u00252B\u002Bpw)~"},  // percent in JSON
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW%5C%22%5Cu00e4%2F%3C%26%3E%2B+pw)~"},  // JSON then percent
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW%26%2334%3B%C3%A4%2F%26lt%3B%26amp%3B%26gt%3B%2B+pw)~"},  // HTML then percent
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\\u0026#34;\\u00e4/\\u0026lt;\\u0026amp;\\u0026gt;+ pw)~"},  // HTML, JSON, JSON
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\u0026\u002334\u003B\u00E4\u002F\u0026lt\u003B\u0026amp\u003B\u0026gt\u003B\u002B\u0020pw)~"},  // repr, HTML, JSON
      {"Zq9xW\"\u00E4/<&>+ pw", R"~(Zq9xW\u002526\u00252334\u00253B\u0025C3\u0025A4\u00252F\u002526lt\u00253B\u002526amp\u00253B\u002526gt\u00253B\u00252B\u002Bpw)~"},  // HTML, percent, JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\u0026#39;b\u0026#34;c\\d \u20ac\ud834\udd1e+x)~"},  // html then JSON, as Go writes them
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\u0026\u0023x27\u003Bb\u0026quot\u003Bc\u005Cd\u0020\u20AC\uD834\uDD1E\u002Bx)~"},  // html then JSON, upper-case hex
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a'b\\\"c\\\\d \\u20ac\\ud834\\udd1e+x)~"},  // JSON in JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\'b"c\\d €𝄞+x)~"},  // Python repr
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\\'b\"c\\\\d \u20ac\ud834\udd1e+x)~"},  // Python repr in JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\u002527b\u002522c\u00255Cd\u002B\u0025E2\u002582\u0025AC\u0025F0\u00259D\u002584\u00259E\u00252Bx)~"},  // percent in JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a%27b%5C%22c%5C%5Cd+%5Cu20ac%5Cud834%5Cudd1e%2Bx)~"},  // JSON then percent
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a%26%2339%3Bb%26%2334%3Bc%5Cd+%E2%82%AC%F0%9D%84%9E%2Bx)~"},  // HTML then percent
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\\u0026#39;b\\u0026#34;c\\\\d \\u20ac\\ud834\\udd1e+x)~"},  // HTML, JSON, JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\u005C\u0026\u002339\u003Bb\u0026\u002334\u003Bc\u005C\u005Cd\u0020\u20AC\uD834\uDD1E\u002Bx)~"},  // repr, HTML, JSON
      {"a'b\"c\\d \u20AC\U0001D11E+x", R"~(a\u002526\u00252339\u00253Bb\u002526\u00252334\u00253Bc\u00255Cd\u002B\u0025E2\u002582\u0025AC\u0025F0\u00259D\u002584\u00259E\u00252Bx)~"},  // HTML, percent, JSON
      // The escapes of JavaScript, Python and Ruby literals.
      {"a'b#c\u20ac\U0001D11Ed", R"~(a\x27b\#c\u{20ac}\U0001d11ed)~"},
      {"a'b#c\u20ac\U0001D11Ed", R"~(a\047b#c\xe2\x82\xac\U0001D11Ed)~"},
      {"Zq9'xW\"\u00E4/<&>+ pw", R"~(Zq9'xW\"\303\244/<&>+ pw)~"},  // octal bytes, as Ruby and C quoting write them
      {"a'b#c\u20ac\U0001D11Ed", R"~(a'b#c\342\202\254\360\235\204\236d)~"},
      {"a'b#c\u20ac\U0001D11Ed", R"~(a\u0026#39;b\\#c&#x20AC;\ud834\udd1ed)~"},
  };
  for (const auto& c : cases) {
    ForgetSecrets();
    RegisterSecret(c.secret);
    EXPECT_EQ(RedactText("refused: " + c.written + " end"), "refused: ****** end") << c.written;
  }
  ForgetSecrets();
}

// A secret whose every character is also a form of another ('+' and space) is found as any
// other, and a reading that goes nowhere is not: an escape cut short reads as itself.
TEST(RedactForLog, ChainsThatGoNowhereStayAsWritten) {
  ForgetSecrets();
  RegisterSecret("+ + ++  ");
  RegisterSecret("Zq9x\"W");
  struct {
    std::string in, want;
  } cases[] = {
      {"x ++++++++b", "x ******b"},
      {"a %2B+%2B+%2B%2b%20%20 b", "a ****** b"},
      {R"(x Zq9x\u0026#3 Zq9x\u0026#34W y)", R"(x Zq9x\u0026#3 ****** y)"},
      {R"(x Zq9x\u00 Zq9x\\\"W y)", R"(x Zq9x\u00 ****** y)"},
      {R"(x Zq9x%5C%22W Zq9x&bsol;&quot;W y)", R"(x ****** ****** y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactText(c.in), c.want) << c.in;
  ForgetSecrets();
}

// An escape whose own characters the next layer wrote in its form ("\\u0062" with its '6' as
// "\\u0036", then all of it in a JSON string) is read as any other; so is one written into
// a JSON string as it is, whose backslash stands beside the one of a JSON escape ('3' as
// "\\u0033", its 'u' as "\\u0075", then its digits as "\\u0030" and "\\u0033"). A mask
// that begins within a JSON escape takes it whole.
TEST(RedactForLog, EscapeRewrittenByTheNextLayer) {
  ForgetSecrets();
  RegisterSecret("b3BzQGV4");
  const char* const written[] = {
      R"(\\u00\\\u0075003623BzQGV4)", R"(\u005Cu00623BzQGV4)", R"(\\u00\u0036\u00323BzQGV4)",
      R"(\\\u0075\u0030062\u0033BzQGV4)", R"(\\\u0078\u0036\u00323BzQGV4)",
      R"(b\\u00750\u0030\u00333BzQGV4)",
  };
  for (const char* w : written) {
    EXPECT_EQ(RedactForLog(std::string(R"({"m":")") + w + R"(","n":1})"), R"({"m":"******","n":"******"})") << w;
  }
  EXPECT_EQ(RedactText(R"(say \u00\u00362\u{33}BzQGV4 again)"), "say ****** again");
  EXPECT_EQ(RedactForLog(R"({"m":"a\\u00623BzQGV4 z"})"), R"({"m":"a****** z"})");
  ForgetSecrets();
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

// Secrets are held by their length in UTF-8 bytes, as the answer rules count it: the shortest
// account password (4 bytes) is held whatever its characters; a create key of 2 or 3 bytes is
// hidden only where a name keys it.
TEST(RedactForLog, HeldSecretLengthCountsBytes) {
  ForgetSecrets();
  RegisterSecret("\xC3\xA9\xC3\xA8");                      // 2 characters, 4 bytes
  RegisterSecret("\xE5\xAF\x86\xE7\xA0\x81\xE9\x95\xB7");  // 3 characters, 9 bytes
  RegisterSecret("ab\xC3");                                // 3 bytes
  struct {
    std::string in, want;
  } cases[] = {
      {"The value \xC3\xA9\xC3\xA8 does not open this account",
       "The value ****** does not open this account"},
      {"Key \xE5\xAF\x86\xE7\xA0\x81\xE9\x95\xB7 refused", "Key ****** refused"},
      {"&eacute;&#232; and %E5%AF%86%E7%A0%81%E9%95%B7", "****** and ******"},
      {R"({"m":"\u00e9\u00e8","n":1})", R"({"m":"******","n":"******"})"},
      {"ab\xC3 ab\xC3", "ab\xC3 ab\xC3"},
      {"create_key=ab\xC3", "create_key******"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
  ForgetSecrets();
}

// An element is a key by its local name, whatever its prefix and however it is closed.
TEST(RedactForLog, ElementKeyedByItsLocalName) {
  struct {
    std::string in, want;
  } cases[] = {
      {"<soap:Envelope><soap:Body><m:setAccount><m:accountPassword>S</m:accountPassword></m:setAccount>"
       "</soap:Body></soap:Envelope>",
       "<soap:Envelope><soap:Body><m:setAccount><m:accountPassword******"},
      {"<ns:password>S</ns:password>", "<ns:password******"},
      {"<ns:password>S</password>", "<ns:password******"},
      {"<ns:password>S", "<ns:password******"},
      {"<a-b.c:encryptionKey xsi:type=\"xsd:string\">S</a-b.c:encryptionKey>", "<a-b.c:encryptionKey******"},
      {"<x:apiKey/>S", "<x:apiKey******"},
      {"&lt;ns:password&gt;S&lt;/ns:password&gt;", "&lt;ns:password******"},
      // A prefix alone, or a name after a colon outside an element, is no element name.
      {"<password:x>S", "<password******"},
      {"see <ns:keys> and a:password hint", "see <ns:keys> and a:password hint"},
      {"time 12:password hint", "time 12:password hint"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// In a valid reply a naming string (wholly a secret name, or one that lost something to the
// mask) hides every other value of the nearest object that holds it as a member's value or
// inside an array that is a member's value, before it and after it; in an array, what follows.
TEST(RedactForLog, NamingStringHidesItsObject) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"({"input":"S","param":"password"})", R"({"input":"******","param":"password"})"},
      {R"({"rejectedValue":"S","field":"accountPassword"})",
       R"({"rejectedValue":"******","field":"accountPassword"})"},
      {R"({"detail":[{"loc":["body","password"],"msg":"too short","input":"S"}]})",
       R"({"detail":[{"loc":["body","password"],"msg":"******","input":"******"}]})"},
      {R"({"detail":[{"type":"x","loc":["body","password"],"input":"S","ctx":{"min":8}},{"loc":["body","name"],"input":"n"}]})",
       R"({"detail":[{"type":"******","loc":["body","password"],"input":"******","ctx":"******"},{"loc":["body","name"],"input":"n"}]})"},
      // Values of every type, nested ones whole; member names stay.
      {R"({"v":{"a":[1,"S"]},"n":-2.5e3,"t":true,"z":null,"f":"key","w":"S"})",
       R"({"v":"******","n":"******","t":"******","z":"******","f":"key","w":"******"})"},
      // The first naming member names the object; a later one goes like any other value.
      {R"({"a":"S","f":"password","g":"apiKey","h":["key"]})",
       R"({"a":"******","f":"password","g":"******","h":"******"})"},
      {R"({"a":"S","h":["x","key","y"],"f":"password"})",
       R"({"a":"******","h":["x","key","******"],"f":"******"})"},
      // Only the nearest object; an enclosing one keeps its other values.
      {R"({"top":"T","e":{"in":"S","field":"password"},"n":1})",
       R"({"top":"T","e":{"in":"******","field":"password"},"n":1})"},
      {R"({"top":"T","e":[{"in":"S","field":"password"}],"n":1})",
       R"({"top":"T","e":[{"in":"******","field":"password"}],"n":1})"},
      // An array that is not a member's value: what follows it, as before.
      {R"([{"in":"S"},"password","S"])", R"([{"in":"S"},"password","******"])"},
      {R"({"a":"S","b":[["password","T"]]})", R"({"a":"S","b":[["password","******"]]})"},
      // A hidden value names nothing.
      {R"({"a":"S","password":"key","b":"T"})", R"({"a":"S","password":"******","b":"T"})"},
      {R"({"a":"S","b":["password","key"],"c":"T"})",
       R"({"a":"******","b":["password","******"],"c":"******"})"},
      // Objects nested in one another, each named late: each is hidden by its own name.
      {R"({"a":"S","b":[{"c":"T","d":[{"e":"U","f":"key"}],"g":"password"}],"h":"key"})",
       R"({"a":"******","b":"******","h":"key"})"},
      {R"({"b":[{"c":"T","d":[{"e":"U","f":"key"},"password"]},"key"],"a":"S"})",
       R"({"b":[{"c":"******","d":[{"e":"******","f":"key"},"password"]},"key"],"a":"******"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactForLog(c.in), c.want) << c.in;
}

// Every way of reading a text from a byte: a character as itself, '+' as a space, "%XX", a
// JSON escape and an HTML reference (ASCII texts only).
struct Read {
  char32_t first, second;  // second is 0 for one character
  size_t end;
};

std::vector<Read> readsAt(const std::string& s, size_t i) {
  auto hexAt = [&](size_t at, size_t n) {
    bool ok = at + n <= s.size();
    for (size_t k = at; ok && k < at + n; ++k) ok = std::isxdigit(static_cast<unsigned char>(s[k])) != 0;
    return ok ? std::stoi(s.substr(at, n), nullptr, 16) : -1;
  };
  std::vector<Read> out = {{static_cast<unsigned char>(s[i]), 0, i + 1}};
  if (s[i] == '+') out.push_back({' ', 0, i + 1});
  if (s[i] == '%' && hexAt(i + 1, 2) >= 0 && hexAt(i + 1, 2) < 0x80) {
    out.push_back({static_cast<char32_t>(hexAt(i + 1, 2)), 0, i + 3});
  }
  if (s[i] == '\\' && i + 1 < s.size()) {
    const std::string letters = "\"\\/bfnrt", chars = "\"\\/\b\f\n\r\t";
    size_t k = letters.find(s[i + 1]);
    if (k != std::string::npos) out.push_back({static_cast<unsigned char>(chars[k]), 0, i + 2});
    int unit = s[i + 1] == 'u' ? hexAt(i + 2, 4) : -1;
    if (unit >= 0 && (unit < 0xD800 || unit > 0xDFFF)) out.push_back({static_cast<char32_t>(unit), 0, i + 6});
  }
  HtmlReference r = ReadHtmlReference(s, i);
  if (r.end != 0) out.push_back({r.first, r.second, r.end});
  return out;
}

// Where some reading of s from pos spells secret[k...] to its end.
void readEnds(const std::string& s, size_t pos, const std::u32string& secret, size_t k, std::set<size_t>& ends) {
  if (k == secret.size()) ends.insert(pos);
  if (k == secret.size() || pos >= s.size()) return;
  for (const Read& r : readsAt(s, pos)) {
    if (r.first != secret[k]) continue;
    if (r.second == 0) {
      readEnds(s, r.end, secret, k + 1, ends);
    } else if (k + 1 == secret.size()) {
      ends.insert(r.end);
    } else if (r.second == secret[k + 1]) {
      readEnds(s, r.end, secret, k + 2, ends);
    }
  }
}

// The one pass masks exactly the bytes that some reading of the text spells a secret with:
// random texts full of encodings against secrets that hold their characters, beside a search
// of every reading.
TEST(RedactForLog, HeldSecretsMaskedExactlyWhereSomeReadingSpellsThem) {
  std::mt19937 random(7);
  const std::string textChars = "ab%2541&#;+ \\u0x6lt";
  const char* pieces[] = {"%25", "%61", "&amp;", "&lt", "&#37;", "&#x61", "\\u0061", "\\\\", "&#39;", "&apos;"};
  const std::string secretChars = "ab%&<' #;25lt\\u0";
  for (int round = 0; round < 20000; ++round) {
    ForgetSecrets();
    std::vector<std::u32string> secrets(1 + random() % 3);
    std::string held;
    for (std::u32string& secret : secrets) {
      std::string value;
      for (size_t n = 4 + random() % 5; n > 0; --n) value += secretChars[random() % secretChars.size()];
      RegisterSecret(value);
      secret.assign(value.begin(), value.end());
      held += " [" + value + "]";
    }
    std::string text;
    for (size_t n = random() % 40; n > 0; --n) {
      text += random() % 6 == 0 ? pieces[random() % std::size(pieces)]
                                : std::string(1, textChars[random() % textChars.size()]);
    }
    std::vector<bool> masked(text.size());
    for (size_t begin = 0; begin < text.size(); ++begin) {
      for (const std::u32string& secret : secrets) {
        std::set<size_t> ends;
        readEnds(text, begin, secret, 0, ends);
        for (const Read& r : readsAt(text, begin)) {  // from a reference's second character
          if (r.second != 0 && r.second == secret[0]) readEnds(text, r.end, secret, 1, ends);
        }
        for (size_t end : ends) std::fill(masked.begin() + begin, masked.begin() + end, true);
      }
    }
    std::string want;
    for (size_t i = 0; i < text.size();) {
      if (!masked[i]) {
        want += text[i++];
        continue;
      }
      while (i < text.size() && masked[i]) ++i;
      want += "******";
    }
    ASSERT_EQ(RedactText(text), want) << text << ", secrets" << held;
  }
  ForgetSecrets();
}

}  // namespace
}  // namespace hx::common
