#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/cliInstallation.h"

namespace hx::test {
namespace {

using nlohmann::json;

const std::string kPassword = "Zq9'xW\"\xC3\xA4/<&>+ pw";

struct Chain {
  std::string name, body;
};

// Replies quoting the password through two encodings, each applied to what the one before
// wrote, as common web stacks write them (generated with Python's encoders).
const std::vector<Chain>& chains() {
  static const std::vector<Chain> all = {
      // HTML-escaped, then a JSON string that writes '&' as "\u0026" (Go).
      {"HtmlThenJsonLowerHex",
       R"~({"error":"The value Zq9\u0026#39;xW\u0026#34;\u00e4/\u0026lt;\u0026amp;\u0026gt;+ pw does not open this account."})~"},
      // HTML-escaped, then a JSON string with every other character escaped in upper-case hex (.NET).
      {"HtmlThenJsonUpperHex",
       R"~({"error":"The value Zq9\u0026\u0023x27\u003BxW\u0026quot\u003B\u00E4\u002F\u0026lt\u003B\u0026amp\u003B\u0026gt\u003B\u002B\u0020pw does not open this account."})~"},
      // JSON text quoted in a JSON string, whole or cut short.
      {"JsonInJson",
       R"~({"detail": "The value \"Zq9'xW\\\"\\u00e4/<&>+ pw\" does not open this account."})~"},
      {"JsonInBrokenJson",
       R"~({"detail": "The value \"Zq9'xW\\\"\\u00e4/<&>+ pw\" does not open this account)~"},
      // A Python representation, alone and in a JSON string.
      {"PythonRepr", R"~(The value 'Zq9\'xW"ä/<&>+ pw' does not open this account.)~"},
      {"PythonReprInJson",
       R"~({"detail": "The value 'Zq9\\'xW\"\u00e4/<&>+ pw' does not open this account."})~"},
      // Percent-encoded, then a JSON string that escapes '%'.
      {"PercentInJson",
       R"~({"error":"The value Zq9\u002527xW\u002522\u0025C3\u0025A4\u00252F\u00253C\u002526\u00253E\u00252B+pw does not open this account."})~"},
  };
  return all;
}

struct Row {
  Chain chain;
  bool verbose;  // -vvv, where the reply is logged too
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.chain.name << (row.verbose ? ", -vvv" : ""); }

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const Chain& c : chains()) {
    for (bool verbose : {false, true}) all.push_back({c, verbose});
  }
  return all;
}

class SecretsChained : public testing::TestWithParam<Row> {};

// A refused create_account quoting the password through a chain of encodings shows it in no
// form.
TEST_P(SecretsChained, RefusedReplyQuotingThePassword) {
  const Row& row = GetParam();
  FakeService svc;
  svc.On("POST", "/api/v1/account/create", {HttpReply("400 Bad Request", row.chain.body)});
  CliInstallation cli(svc);
  json responses = {{"storage_platform_address", "sp.example:4285"}, {"group", "sales"},
                    {"create_key", "ck-41-x"}, {"account_name", "mac-07"},
                    {"account_password", kPassword}, {"encryption_key", "ek-42-yz"}};
  std::vector<std::string> words = {"create_account", "-r", cli.ResponseFile("r.json", responses.dump())};
  if (row.verbose) words.insert(words.begin(), "-vvv");
  RunResult r = cli.Run(words);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  ASSERT_FALSE(svc.Requests().empty());
  EXPECT_EQ(svc.Requests().back().target, "/api/v1/account/create");
  EXPECT_NE(r.err.find("The value "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("******"), std::string::npos) << r.err;
  // Every form writes the password's first characters as they are.
  for (const std::string& shown : {r.out, r.err}) EXPECT_EQ(shown.find("Zq9"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Chains, SecretsChained, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return info.param.chain.name + (info.param.verbose ? "Vvv" : "Quiet");
                         });

}  // namespace
}  // namespace hx::test
