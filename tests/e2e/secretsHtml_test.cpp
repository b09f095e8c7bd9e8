#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/cliInstallation.h"

namespace hx::test {
namespace {

using nlohmann::json;

// A password with characters that HTML escaping writes by name or number.
const std::string kPassword = "Wm3\xE2\x82\xAC" "q\xCE\xB1\xE2\x84\xA2\xE2\x80\x94z/!#$(*+@k9";

struct Form {
  std::string name, written;
};

// The password as a service's HTML escaping may write it.
const std::vector<Form>& forms() {
  static const std::vector<Form> all = {
      {"JavaEscaping", "Wm3&euro;q&alpha;&trade;&mdash;z/!#$(*+@k9"},
      {"Html5PunctuationNames",
       "Wm3&euro;q&alpha;&trade;&mdash;z&sol;&excl;&num;&dollar;&lpar;&ast;&plus;&commat;k9"},
      {"TenDigitNumbers",
       "&#0000000087;&#0000000109;&#0000000051;&#0000008364;&#0000000113;&#0000000945;&#0000008482;"
       "&#0000008212;&#0000000122;&#0000000047;&#0000000033;&#0000000035;&#0000000036;&#0000000040;"
       "&#0000000042;&#0000000043;&#0000000064;&#0000000107;&#0000000057;"},
      {"NumbersWithoutSemicolon", "Wm3&#8364q&#945&#x2122&#8212z&#47!#$(*+@k9"},
      {"Windows1252Numbers", "Wm3&#128;q&alpha;&#153;&#151;z/!#$(*+@k9"},
  };
  return all;
}

struct Row {
  Form form;
  bool json;     // quoted in a JSON reply's message, else in prose
  bool verbose;  // -vvv, where the reply is logged too
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.form.name << (row.json ? " in JSON" : " in prose") << (row.verbose ? ", -vvv" : "");
}

std::vector<Row> rows() {
  std::vector<Row> all;
  for (const Form& f : forms()) {
    for (bool inJson : {false, true}) {
      for (bool verbose : {false, true}) all.push_back({f, inJson, verbose});
    }
  }
  return all;
}

class SecretsHtml : public testing::TestWithParam<Row> {};

// A refused create_account quoting the password, HTML-escaped, shows it in no form.
TEST_P(SecretsHtml, RefusedReplyQuotingThePassword) {
  const Row& row = GetParam();
  FakeService svc;
  std::string quoted = "The value " + row.form.written + " does not open this account.";
  std::string body = row.json ? json{{"status", 400}, {"message", quoted}}.dump() : quoted;
  svc.On("POST", "/api/v1/account/create", {HttpReply("400 Bad Request", body)});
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
  EXPECT_NE(r.err.find("The value ****** does not open this account."), std::string::npos) << r.err;
  for (const std::string& shown : {r.out, r.err}) {
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
    for (const Form& f : forms()) {
      EXPECT_EQ(shown.find(f.written), std::string::npos) << f.name << "\n" << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, SecretsHtml, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           const Row& row = info.param;
                           return row.form.name + (row.json ? "InJson" : "InProse") + (row.verbose ? "Vvv" : "Quiet");
                         });

}  // namespace
}  // namespace hx::test
