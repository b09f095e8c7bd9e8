#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/cliInstallation.h"
#include "support/textForms.h"

namespace hx::test {
namespace {

using nlohmann::json;

// A secret as a reply may write it: as sent, JSON-escaped, percent-encoded, HTML numeric.
std::vector<std::string> writtenForms(const std::string& s) {
  std::string json, percent, html;
  for (char32_t cp : CodePoints(s)) {
    json += Printed("\\u%04x", static_cast<unsigned>(cp));
    html += Printed("&#%u;", static_cast<unsigned>(cp));
  }
  for (char c : s) percent += Printed("%%%02X", static_cast<unsigned char>(c));
  return {s, json, percent, html};
}

std::vector<std::string> words(bool verbose, std::vector<std::string> rest) {
  if (verbose) rest.insert(rest.begin(), "-vvv");
  return rest;
}

void expectAbsent(const RunResult& r, const std::string& text) {
  EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

std::string verbosityName(bool verbose) { return verbose ? "vvv" : "quiet"; }

// Secrets short in characters but long enough in bytes for the answer rules.
struct ShortSecrets {
  std::string name, command, method, target;
  json responses;
  std::vector<std::string> secrets;
};

const std::string kTwoLetters = "\xC3\xA9\xC3\xA8";                           // 2 characters, 4 bytes
const std::string kThreeIdeographs = "\xE5\xAF\x86\xE7\xA0\x81\xE9\x95\xB7";  // 3 characters, 9 bytes

const ShortSecrets kShortSecrets[] = {
    {"reconnect",
     "reconnect_account",
     "POST",
     "/api/v1/account/reconnect",
     {{"storage_platform_address", "sp.example:4285"},
      {"group", "sales"},
      {"account_name", "mac-07"},
      {"account_password", kTwoLetters},
      {"encryption_key", kThreeIdeographs},
      {"restore_workspace", "no"}},
     {kTwoLetters, kThreeIdeographs}},
    {"tunnel",
     "remote_tunnel",
     "PUT",
     "/api/v1/remote",
     {{"remote_tunnel_enabled", "yes"},
      {"remote_tunnel_access_type", "password"},
      {"remote_tunnel_Password", kThreeIdeographs}},
     {kThreeIdeographs}},
};

// ctest names each row by its name.
void PrintTo(const ShortSecrets& row, std::ostream* os) { *os << row.name; }

class ShortSecretsQuoted : public ::testing::TestWithParam<std::tuple<ShortSecrets, bool>> {};

// A refusal that quotes the secrets in prose, in every form, shows none of them.
TEST_P(ShortSecretsQuoted, InProseOfARefusal) {
  const auto& row = std::get<0>(GetParam());
  const bool verbose = std::get<1>(GetParam());
  FakeService svc;
  svc.On("GET", "/api/v1/remote", {JsonReply(R"({"remoteManagementEnabled":false})")});
  svc.OnRequest(row.method, row.target, [&](const FakeRequest&) {
    std::string prose;
    for (const auto& s : row.secrets) {
      for (const auto& form : writtenForms(s)) prose += "The value " + form + " does not open this account. ";
    }
    return HttpReply("400 Bad Request", prose);
  });
  CliInstallation cli(svc);
  RunResult r =
      cli.Run(words(verbose, {row.command, "-r", cli.ResponseFile("r.json", row.responses.dump())}));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  ASSERT_EQ(svc.Requests().back().target, row.target);
  EXPECT_NE(r.err.find("The value ****** does not open"), std::string::npos) << r.err;
  for (const auto& s : row.secrets) {
    for (const auto& form : writtenForms(s)) expectAbsent(r, form);
  }
}

INSTANTIATE_TEST_SUITE_P(SecretsNamed, ShortSecretsQuoted,
                         ::testing::Combine(::testing::ValuesIn(kShortSecrets), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + verbosityName(std::get<1>(info.param));
                         });

// Secrets the client does not hold, named as a reply's own grammar names them.
struct NamedBody {
  std::string name, body;
};

const NamedBody kNamedBodies[] = {
    {"soapPrefixedElement",
     "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
     "<soap:Body><soap:Fault><soap:Reason>invalid</soap:Reason><soap:Detail><m:accountPassword "
     "xmlns:m=\"urn:x\">UNHELD</m:accountPassword></soap:Detail></soap:Fault></soap:Body></soap:Envelope>"},
    {"prefixedElement", "<ns:password>UNHELD</ns:password>"},
    {"nameAfterValue", R"({"input":"UNHELD","param":"password"})"},
    {"fieldAfterRejectedValue", R"({"rejectedValue":"UNHELD","field":"accountPassword"})"},
    {"locationInAnArray",
     R"({"detail":[{"type":"string_too_short","loc":["body","password"],"msg":"String should have at least 8 characters","input":"UNHELD","ctx":{"min_length":8}}]})"},
};

void PrintTo(const NamedBody& row, std::ostream* os) { *os << row.name; }

class NamedSecrets : public ::testing::TestWithParam<std::tuple<NamedBody, bool>> {};

TEST_P(NamedSecrets, HiddenInARefusedReply) {
  const auto& row = std::get<0>(GetParam());
  const bool verbose = std::get<1>(GetParam());
  FakeService svc;
  svc.On("GET", "/api/v1/remote", {HttpReply("400 Bad Request", row.body)});
  CliInstallation cli(svc);
  RunResult r = cli.Run(words(verbose, {"show_remote_tunnel"}));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("******"), std::string::npos) << r.err;
  expectAbsent(r, "UNHELD");
}

INSTANTIATE_TEST_SUITE_P(SecretsNamed, NamedSecrets,
                         ::testing::Combine(::testing::ValuesIn(kNamedBodies), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + verbosityName(std::get<1>(info.param));
                         });

// A proxy value, or the service URL, whose password a transport error would quote.
struct UrlForm {
  std::string name;
  std::string variable;  // the proxy variable, or empty for the service URL itself
  std::string value;     // the proxy value, or the service URL
  std::string serviceUrl;
  std::string shown;  // how the error quotes it
  std::string password;
};

const UrlForm kUrlForms[] = {
    {"noScheme", "HTTP_PROXY", "user:p#w@127.0.0.1:3128", "http://192.0.2.1:9/", "'user:***@127.0.0.1:3128'",
     "p#w"},
    {"spaceInPassword", "http_proxy", "http://user:a b7secret@127.0.0.1:3128", "http://192.0.2.1:9/",
     "'http://user:***@127.0.0.1:3128'", "a b7secret"},
    {"shortSpaceInPassword", "HTTP_PROXY", "http://user:a b@127.0.0.1:3128", "http://192.0.2.1:9/",
     "'http://user:***@127.0.0.1:3128'", "a b"},
    {"socksForTls", "https_proxy", "socks5h://user:p w@127.0.0.1:1080", "https://192.0.2.1:9/",
     "'socks5h://user:***@127.0.0.1:1080'", "p w"},
    {"badPortForTls", "HTTPS_PROXY", "u:\xC3\xA9!@127.0.0.1:99999", "https://192.0.2.1:9/",
     "'u:***@127.0.0.1:99999'", "\xC3\xA9!"},
    {"serviceUrlNoScheme", "", "admin:p#w@127.0.0.1:9/", "", "\"admin:***@127.0.0.1:9/api/v1/remote\"",
     "p#w"},
    {"serviceUrlSpaceInPassword", "", "http://admin:a b@127.0.0.1:9/", "",
     "\"http://admin:***@127.0.0.1:9/api/v1/remote\"", "a b"},
};

void PrintTo(const UrlForm& row, std::ostream* os) { *os << row.name; }

class UrlPasswords : public ::testing::TestWithParam<std::tuple<UrlForm, bool>> {};

// The error quotes the value with its password as "***", whatever its form or length.
TEST_P(UrlPasswords, MaskedInTransportErrors) {
  const auto& row = std::get<0>(GetParam());
  const bool verbose = std::get<1>(GetParam());
  FakeService svc;
  CliInstallation cli(svc);
  RunOptions opts;
  opts.unsetEnv = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",   "NO_PROXY",
                   "no_proxy",   "ALL_PROXY",  "all_proxy",   "REQUEST_METHOD"};
  if (!row.variable.empty()) opts.setEnv = {{row.variable, row.value}};
  opts.timeoutSeconds = 60;  // a hang detector: the value is refused before any connection
  // A service that is not loopback, so that the proxy applies.
  RunResult r = cli.Run(
      words(verbose, {"-u", row.variable.empty() ? row.value : row.serviceUrl, "show_remote_tunnel"}), opts);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(row.shown), std::string::npos) << r.err;
  expectAbsent(r, row.password);
}

INSTANTIATE_TEST_SUITE_P(SecretsNamed, UrlPasswords,
                         ::testing::Combine(::testing::ValuesIn(kUrlForms), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + verbosityName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace hx::test
