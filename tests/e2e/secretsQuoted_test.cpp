#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/cliInstallation.h"
#include "support/textForms.h"
#include "support/rows.h"

namespace hx::test {
namespace {

using nlohmann::json;

// Every secret holds a quote, a slash, markup, a plus, a space and a non-ASCII letter.
const std::string kCreateKey = "ck\"/<&+ \xC3\xA9";
const std::string kPassword = "pw\"/<&+ \xC3\xA9x";
const std::string kEncryptionKey = "ek\"/<&+ \xC3\xA9yz";
const std::string kTunnelPassword = "tp\"/<&+ \xC3\xA9w!";

// Every character as "\uXXXX", a pair of them beyond the first plane.
std::string jsonEscapedAll(const std::string& s) {
  std::string out;
  for (char32_t cp : CodePoints(s)) {
    if (cp > 0xFFFF) {
      out += Printed("\\u%04x", 0xD800 + ((cp - 0x10000) >> 10));
      cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
    }
    out += Printed("\\u%04X", cp);
  }
  return out;
}

// As Go writes a string: "\u003c", "\u003e" and "\u0026" for markup, "\/" as some others do.
std::string jsonAsGo(const std::string& s) {
  std::string dumped = json(s).dump(), out;
  for (char c : dumped.substr(1, dumped.size() - 2)) {
    if (c == '<' || c == '>' || c == '&') {
      out += Printed("\\u%04x", static_cast<unsigned>(c));
    } else if (c == '/') {
      out += "\\/";
    } else {
      out += c;
    }
  }
  return out;
}

std::string percentEncoded(const std::string& s, const char* format, bool plusForSpace) {
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (c == ' ' && plusForSpace) {
      out += '+';
    } else {
      out += Printed(format, b);
    }
  }
  return out;
}

std::string htmlNamed(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default:
        if (s.compare(i, 2, "\xC3\xA9") == 0) {
          out += "&eacute;";
          ++i;
        } else {
          out += s[i];
        }
    }
  }
  return out;
}

std::string htmlNumeric(const std::string& s) {
  std::string out;
  for (char32_t cp : CodePoints(s)) out += Printed(cp % 2 == 0 ? "&#%u;" : "&#x%X;", cp);
  return out;
}

using Encoding = std::function<std::string(const std::string&)>;

// How a reply writes a secret it quotes.
const std::vector<std::pair<std::string, Encoding>>& encodings() {
  static const std::vector<std::pair<std::string, Encoding>> all = {
      {"as sent", [](const std::string& s) { return s; }},
      {"JSON \\u", jsonEscapedAll},
      {"JSON as Go writes it", jsonAsGo},
      {"percent, capitals", [](const std::string& s) { return percentEncoded(s, "%%%02X", false); }},
      {"percent, small, + for space", [](const std::string& s) { return percentEncoded(s, "%%%02x", true); }},
      {"HTML named", htmlNamed},
      {"HTML numeric", htmlNumeric},
  };
  return all;
}

// A reply quoting the secrets of a request in one way.
struct Quote {
  std::string name;
  std::function<std::string(const std::vector<std::string>& secrets, const std::string& sent)> body;
};

std::vector<Quote> quotes() {
  std::vector<Quote> all = {
      {"the body as sent", [](const std::vector<std::string>&, const std::string& sent) { return sent; }},
      {"validation errors",
       [](const std::vector<std::string>& secrets, const std::string&) {
         json errors = json::array();
         for (const auto& s : secrets) {
           errors.push_back({{"field", "credential"}, {"rejectedValue", s}, {"defaultMessage", "size must be between 10 and 64"}});
         }
         return json{{"status", 400}, {"errors", errors}}.dump();
       }},
  };
  for (const auto& [name, encode] : encodings()) {
    all.push_back({"prose, " + name, [encode = encode](const std::vector<std::string>& secrets, const std::string&) {
                     std::string text;
                     for (const auto& s : secrets) text += "The value " + encode(s) + " does not open this account. ";
                     return text;
                   }});
  }
  return all;
}

// Fails when any written form of a secret shows in the output.
void expectHidden(const RunResult& r, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    for (const auto& [name, encode] : encodings()) {
      const std::string form = encode(s);
      EXPECT_EQ(r.out.find(form), std::string::npos) << name << ": " << form << "\n" << r.out;
      EXPECT_EQ(r.err.find(form), std::string::npos) << name << ": " << form << "\n" << r.err;
    }
  }
}

struct Command {
  std::string name, method, target;
  json responses;
  std::vector<std::string> secrets;
};

std::vector<Command> commands() {
  return {
      {"create_account", "POST", "/api/v1/account/create",
       {{"storage_platform_address", "sp.example:4285"}, {"group", "sales"}, {"create_key", kCreateKey},
        {"account_name", "mac-07"}, {"account_password", kPassword}, {"encryption_key", kEncryptionKey}},
       {kCreateKey, kPassword, kEncryptionKey}},
      {"reconnect_account", "POST", "/api/v1/account/reconnect",
       {{"storage_platform_address", "sp.example:4285"}, {"group", "sales"}, {"account_name", "mac-07"},
        {"account_password", kPassword}, {"encryption_key", kEncryptionKey}, {"restore_workspace", "no"}},
       {kPassword, kEncryptionKey}},
      {"remote_tunnel", "PUT", "/api/v1/remote",
       {{"remote_tunnel_enabled", "yes"}, {"remote_tunnel_access_type", "password"},
        {"remote_tunnel_Password", kTunnelPassword}},
       {kTunnelPassword}},
  };
}

// One row a command and a way of quoting, each a test of its own, so that they run side by side.
class QuotedRequest : public testing::TestWithParam<std::tuple<size_t, size_t>> {};
INSTANTIATE_TEST_SUITE_P(Rows, QuotedRequest,
                         testing::Combine(testing::Range<size_t>(0, commands().size()),
                                          testing::Range<size_t>(0, quotes().size())),
                         [](const auto& info) {
                           return RowName(commands()[std::get<0>(info.param)].name + " " +
                                          quotes()[std::get<1>(info.param)].name);
                         });

// A refused reply quoting what the client sent, in every way a service may write it, shows
// none of the client's secrets, quietly or at -vvv (where the reply is logged as well).
TEST_P(QuotedRequest, RefusedReplyQuotingTheRequest) {
  const Command cmd = commands()[std::get<0>(GetParam())];
  const Quote quote = quotes()[std::get<1>(GetParam())];
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(cmd.name + ", " + quote.name + (verbose ? ", -vvv" : ""));
    FakeService svc;
    svc.On("GET", "/api/v1/remote", {JsonReply(R"({"remoteManagementEnabled":false})")});
    svc.OnRequest(cmd.method, cmd.target, [&](const FakeRequest& req) {
      return HttpReply("400 Bad Request", quote.body(cmd.secrets, req.body));
    });
    CliInstallation cli(svc);
    std::vector<std::string> words = {cmd.name, "-r", cli.ResponseFile("r.json", cmd.responses.dump())};
    if (verbose) words.insert(words.begin(), "-vvv");
    RunResult r = cli.Run(words);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    ASSERT_EQ(svc.Requests().back().target, cmd.target);
    EXPECT_NE(r.err.find("******"), std::string::npos) << r.err;
    expectHidden(r, cmd.secrets);
  }
}

// Generated secrets are held from the moment they exist; so are the texts of the task.
TEST(SecretsQuoted, GeneratedSecretsAndTaskTexts) {
  FakeService svc;
  std::vector<std::string> sent;
  svc.OnRequest("POST", "/api/v1/account/create", [&](const FakeRequest& req) {
    json body = json::parse(req.body);
    sent = {body["accountPassword"], body["accountEncryptionKey"], body["groupCreateKey"]};
    return HttpReply("201 Created", "t7");
  });
  svc.OnRequest("GET", "/api/v1/tasks/t7/status", [&](const FakeRequest&) {
    json status = {{"type", "Active"}, {"Value", {{"StatusString", "Opening with " + sent[1]}}}};
    static int calls = 0;
    return JsonReply(++calls == 1 ? status.dump() : R"({"type":"Completed"})");
  });
  svc.OnRequest("GET", "/api/v1/tasks/t7/result", [&](const FakeRequest&) {
    json result = {{"Error", {{"Message", "Refused " + percentEncoded(sent[0], "%%%02X", false) + " and " +
                                              htmlNumeric(sent[2])}}}};
    return JsonReply(result.dump());
  });
  CliInstallation cli(svc);
  json file = {{"storage_platform_address", "sp.example:4285"}, {"group", "sales"}, {"create_key", kCreateKey},
               {"account_name", "mac-07"}, {"gen_account_password", true}, {"gen_encryption_key", true}};
  RunResult r = cli.Run({"-vvv", "create_account", "-r", cli.ResponseFile("r.json", file.dump())});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(r.out.find("Opening with ******"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Refused ****** and ******"), std::string::npos) << r.err;
  expectHidden(r, sent);
}

// The password of the service URL, given with -u, quoted back by a refusal.
TEST(SecretsQuoted, UrlPasswordQuotedInAReply) {
  FakeService svc;
  const std::string password = "S3cret/pw \xC3\xA9";
  svc.On("GET", "/api/v1/remote", {HttpReply("403 Forbidden", "No access for admin:" + password + " (" +
                                                                 htmlNamed(password) + ")")});
  CliInstallation cli(svc);
  const std::string url = "http://admin:" + percentEncoded(password, "%%%02X", false) + "@127.0.0.1:" +
                          std::to_string(svc.Port()) + "/";
  for (const char* verbosity : {"-v", "-vvv"}) {
    RunResult r = cli.Run({verbosity, "-u", url, "show_remote_tunnel"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("No access for admin:****** (******)"), std::string::npos) << r.err;
    expectHidden(r, {password});
  }
}

// The Basic credentials that the client itself makes of the service URL's and the proxy's
// passwords, quoted back by a service that echoes the request's headers in every written form.
TEST(SecretsQuoted, BasicCredentialsEchoedInAReply) {
  struct {
    std::string name, serviceUrl, proxy, target;  // serviceUrl: "{port}" stands for the fake's
    std::vector<std::string> secrets;
  } cases[] = {
      {"service URL", "http://admin:Up4ssWord9@127.0.0.1:{port}/", "", "/api/v1/remote",
       {"YWRtaW46VXA0c3NXb3JkOQ==", "YWRtaW46VXA0c3NXb3JkOQ", "Up4ssWord9"}},
      // A password too short to be held alone still makes a token long enough to hold.
      {"short password", "http://admin:pw@127.0.0.1:{port}/", "", "/api/v1/remote",
       {"YWRtaW46cHc=", "YWRtaW46cHc"}},
      {"percent-encoded password", "http://admin:Up4ss%40Word9@127.0.0.1:{port}/", "", "/api/v1/remote",
       {"YWRtaW46VXA0c3NAV29yZDk=", "YWRtaW46VXA0c3NAV29yZDk", "Up4ss@Word9"}},
      // The fake service stands in for the proxy, and sees the request for a service elsewhere.
      {"proxy", "http://admin:Up4ssWord9@svc.example/", "http://proxy:Pr0xy%20pw@127.0.0.1:{port}",
       "http://svc.example/api/v1/remote",
       {"YWRtaW46VXA0c3NXb3JkOQ==", "YWRtaW46VXA0c3NXb3JkOQ", "cHJveHk6UHIweHkgcHc=", "cHJveHk6UHIweHkgcHc"}},
  };
  for (const auto& c : cases) {
    FakeService svc;
    svc.OnRequest("GET", c.target, [](const FakeRequest& req) {
      std::string echo;
      for (const auto& [name, encode] : encodings()) {
        for (const auto& [header, value] : req.headers) echo += header + ": " + encode(value) + "\n";
      }
      return HttpReply("401 Unauthorized", echo);
    });
    CliInstallation cli(svc);
    auto withPort = [&](std::string s) {
      size_t at = s.find("{port}");
      return at == std::string::npos ? s : s.replace(at, 6, std::to_string(svc.Port()));
    };
    RunOptions opts;
    opts.unsetEnv = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                     "ALL_PROXY",  "all_proxy",  "REQUEST_METHOD"};
    if (!c.proxy.empty()) opts.setEnv = {{"HTTP_PROXY", withPort(c.proxy)}};
    for (bool verbose : {false, true}) {
      SCOPED_TRACE(c.name + (verbose ? ", -vvv" : ""));
      std::vector<std::string> words = {"-u", withPort(c.serviceUrl), "show_remote_tunnel"};
      if (verbose) words.insert(words.begin(), "-vvv");
      RunResult r = cli.Run(words, opts);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      ASSERT_FALSE(svc.Requests().empty());
      EXPECT_EQ(svc.Requests().back().target, c.target);
      EXPECT_NE(r.err.find("Authorization: Basic ******\n"), std::string::npos) << r.err;
      expectHidden(r, c.secrets);
    }
  }
}

// libcurl's errors about a proxy quote its URL; its password shows as the service URL's does.
TEST(SecretsQuoted, ProxyPasswordInTransportErrors) {
  FakeService svc;
  CliInstallation cli(svc);
  struct {
    std::string proxy, shown;
  } cases[] = {
      {"http://user:pa#S3cretPW@127.0.0.1:3128", "'http://user:***@127.0.0.1:3128'"},
      {"htp://user:S3cretPW@127.0.0.1:3128", "'htp://user:***@127.0.0.1:3128'"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
      SCOPED_TRACE(std::string(name) + "=" + c.proxy);
      RunOptions opts;
      opts.setEnv = {{name, c.proxy}};
      opts.unsetEnv = {"NO_PROXY", "no_proxy", "HTTPS_PROXY", "https_proxy", "REQUEST_METHOD",
                       std::string(name) == "HTTP_PROXY" ? "http_proxy" : "HTTP_PROXY"};
      opts.timeoutSeconds = 30;  // a hang detector: the proxy is refused before any connection
      // A service that is not loopback, so that the proxy applies.
      RunResult r = cli.Run({"-u", "http://192.0.2.1:9/", "show_remote_tunnel"}, opts);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("S3cretPW"), std::string::npos) << r.err;
    }
  }
}

const char* const kNamingBodies[] = {
    R"([{"name":"password","value":"UNHELD"}])",
    R"([["password","UNHELD"]])",
    R"({"field":"accountPassword","rejectedValue":"UNHELD"})",
    R"([{"a":{":::key::::::::encryptionKEX":{"n":[1,"UNHELD"]}}}])",
    "<password>UNHELD</password>",
    "<accountPassword type=\"text\">UNHELD</accountPassword>",
    "<pre>{&quot;accountPassword&quot;:&quot;UNHELD&quot;}</pre>",
    "\xE2\x80\x9Cpassword\xE2\x80\x9D: UNHELD",
    "\xC2\xAB" "encryptionKey\xC2\xBB = UNHELD",
    "`password`: UNHELD",
    "password\xEF\xBC\x9A UNHELD",
    "password\xE2\x80\x8B: UNHELD",
};

class NamedSecret : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Bodies, NamedSecret, testing::ValuesIn(kNamingBodies),
                         [](const auto& info) { return "body" + std::to_string(info.index); });

// Secrets the client does not hold, named as a reply names them.
TEST_P(NamedSecret, NamedSecretsOfARefusedReply) {
  const std::string body = GetParam();
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(body + (verbose ? ", -vvv" : ""));
    FakeService svc;
    svc.On("GET", "/api/v1/remote", {HttpReply("400 Bad Request", body)});
    CliInstallation cli(svc);
    RunResult r = cli.Run(verbose ? std::vector<std::string>{"-vvv", "show_remote_tunnel"}
                                  : std::vector<std::string>{"show_remote_tunnel"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("******"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("UNHELD"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("UNHELD"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace hx::test
