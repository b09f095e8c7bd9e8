/*
 * Exercises InstalledClient's service operations against a FakeService, which records each request
 * and answers from replies scripted per method and target. Each test builds a fresh fake, points a
 * client at it through clientFor, and calls one or more operations. It then checks the returned
 * error text, the exit code mapped from it, and the method, target and body of each recorded
 * request. SplitServerAddress and QueryEscape are tested here too, because their output appears in
 * account request bodies and in the import query.
 */
#include "common/service.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/client.h"
#include "common/fatalError.h"
#include "support/fakeservice.h"

namespace hx::common {
namespace {

using std::chrono::system_clock;
using test::FakeService;
using test::HttpReply;
using test::JsonReply;

// Sets only BaseUrl, so every call goes to the given fake. The fake must stay alive while the
// client is used, except where a test relies on it being gone.
InstalledClient clientFor(const FakeService& svc) {
  InstalledClient c;
  c.BaseUrl = svc.BaseUrl();
  return c;
}

// Yields -1 when err holds no FatalError, so a test can check an exit code without first testing
// the error's type.
int exitCodeOf(const Error& err) {
  const auto* fe = err.As<FatalError>();
  return fe ? fe->ExitCode() : -1;
}

// An unscripted fake fails every request with "500 Unscripted" and names the request it got, so
// the error text alone shows which method and target went out. For example, Backup must give
// "Error submitting backup (500 Unscripted)\nno reply scripted for POST /api/v1/backups".
TEST(ServiceOperations, MethodPathAndNoun) {
  using Op = std::function<Error(const InstalledClient&)>;
  // Enabled is false, so the empty access type is not rejected before sending. AccessTypeSent
  // shows that a disabled record is sent as STORAGE_PLATFORM whatever its access type.
  RemoteTunnelInfo tunnel{false, "", ""};
  struct Case {
    Op op;
    std::string method, target, what;
  } cases[] = {
      {[](auto& c) { return c.GetClientInfo().error(); }, "GET", "/api/v1/info", "client info"},
      {[](auto& c) { return c.GetAccountInfo().error(); }, "GET", "/api/v1/account", "account info"},
      {[](auto& c) { return c.Backup().error(); }, "POST", "/api/v1/backups", "backup"},
      {[](auto& c) { return c.InsightScan().error(); }, "POST", "/api/v1/scans", "scan"},
      {[](auto& c) { return c.GetFullSystemBackup().error(); }, "GET", "/api/v1/fsr",
       "getting full system backup configuration"},
      {[](auto& c) { return c.SetFullSystemBackup({}).error(); }, "POST", "/api/v1/fsr",
       "setting full system backup configuration"},
      {[](auto& c) { return c.Import(system_clock::time_point{}, "").error(); }, "POST",
       "/api/v1/backups/import?backupDate=1970-01-01T00%3A00%3A00Z&root=", "import"},
      {[](auto& c) { return c.UpdateCheck().error(); }, "POST", "/api/v1/updates", "update check"},
      {[](auto& c) { return c.GetRemoteTunnelInfo().error(); }, "GET", "/api/v1/remote", "remote tunnel info"},
      {[&](auto& c) { return c.SetRemoteTunnelInfo(tunnel).error(); }, "PUT", "/api/v1/remote",
       "remote tunnel info"},
      {[](auto& c) { return c.CreateAccount("h", "", "", "", "", "").error(); }, "POST",
       "/api/v1/account/create", "create account"},
      {[](auto& c) { return c.ReconnectAccount("h", "", "", "", "", false).error(); }, "POST",
       "/api/v1/account/reconnect", "reconnect account"},
  };
  // A new fake for each case keeps Requests() down to the one request made by that operation.
  for (const auto& c : cases) {
    FakeService svc;  // nothing scripted: every request gets "500 Unscripted"
    Error err = c.op(clientFor(svc));
    ASSERT_TRUE(err) << c.target;
    EXPECT_EQ(err.Text(), "Error submitting " + c.what + " (500 Unscripted)\nno reply scripted for " + c.method +
                              " " + c.target);
    auto reqs = svc.Requests();
    // Exactly one request: a 500 is reported at once and never retried.
    ASSERT_EQ(reqs.size(), 1u);
    // Plain POSTs must carry an empty JSON object. The full system backup and account calls carry
    // their own bodies, which BodiesSent checks for the account calls.
    if (c.method == "POST" && c.target.find("fsr") == std::string::npos &&
        c.target.find("account/") == std::string::npos) {
      EXPECT_EQ(reqs[0].body, "{}") << c.target;
    }
  }
}

// A task-starting call returns the reply body untouched as the task id, leading space and trailing
// newline included, and any 2xx status such as 201 counts as success.
TEST(ServiceOperations, TaskStartReturnsBodyAsIs) {
  FakeService svc;
  svc.On("POST", "/api/v1/backups", {HttpReply("201 Created", " task-7\n")});
  auto id = clientFor(svc).Backup();
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, " task-7\n");
}

// A 404 with a reason phrase, with or without a body, becomes "No account configured". So does a
// 500 whose body contains "(404 gone)". A bare "404" status line keeps the generic wording, and a
// decode failure keeps its own. Every case maps to ExitError.
TEST(ServiceOperations, AccountNotFoundMapping) {
  struct {
    test::FakeReply reply;
    std::string want;
  } cases[] = {
      {HttpReply("404 Not Found"), "No account configured"},
      {HttpReply("404 Not Found", "nobody here"), "No account configured"},
      {HttpReply("500 Oops", "upstream said (404 gone)"), "No account configured"},
      {HttpReply("404"), "Error submitting account info (404)"},
      {HttpReply("200 OK", "{\"Name\":1}"),
       "Error unmarshalling account info (cannot unmarshal number into field Name of type string)"},
  };
  for (const auto& c : cases) {
    FakeService svc;
    svc.On("GET", "/api/v1/account", {c.reply});
    auto r = clientFor(svc).GetAccountInfo();
    ASSERT_FALSE(r.ok()) << c.reply.raw;
    EXPECT_EQ(r.error().Text(), c.want);
    EXPECT_EQ(ExitCodeFor(r.error()), ExitError);
  }
}

// The 503 mapping belongs to the update check alone: the same reply to a backup keeps the generic
// "Error submitting" text.
TEST(ServiceOperations, UpdateCheckDisabledMapping) {
  FakeService svc;
  svc.On("POST", "/api/v1/updates", {HttpReply("503 Service Unavailable")});
  svc.On("POST", "/api/v1/backups", {HttpReply("503 Service Unavailable")});
  auto c = clientFor(svc);
  EXPECT_EQ(c.UpdateCheck().error().Text(), "Update check disabled on service");
  EXPECT_EQ(c.Backup().error().Text(), "Error submitting backup (503 Service Unavailable)");
}

// The fake is destroyed at the end of the inner block, so the client's BaseUrl no longer reaches a
// service. A refused connection must read "Service not running" with ExitServiceNotRunning, for a
// GET and a POST alike.
TEST(ServiceOperations, RefusalStaysServiceNotRunning) {
  InstalledClient c;
  {
    FakeService gone;
    c = clientFor(gone);
  }
  for (const Error& err : {c.GetAccountInfo().error(), c.UpdateCheck().error()}) {
    EXPECT_EQ(err.Text(), "Service not running");
    EXPECT_EQ(exitCodeOf(err), ExitServiceNotRunning);
  }
}

// Keys are matched across case differences ("brandId" fills BrandId), nested records such as Java
// are filled too, and a "null" body decodes to a default record instead of failing.
TEST(ServiceOperations, ReadsRecords) {
  FakeService svc;
  svc.On("GET", "/api/v1/info", {JsonReply(R"({"Version":"8.1","brandId":"x","Java":{"Version":"17"}})")});
  svc.On("GET", "/api/v1/fsr", {JsonReply("null")});
  auto c = clientFor(svc);
  auto info = c.GetClientInfo();
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->Version, "8.1");
  EXPECT_EQ(info->BrandId, "x");
  EXPECT_EQ(info->Java.Version, "17");
  auto fsr = c.GetFullSystemBackup();
  ASSERT_TRUE(fsr.ok()) << fsr.error().Text();
  EXPECT_FALSE(fsr->UserModel.Enabled);
}

// Wire values map only in exact upper case: "CUSTOM" to "password" and "STORAGE_PLATFORM" to
// "platform". Lower case, empty or unknown values give an empty AccessType without an error, and
// Enabled and Password are still read.
TEST(RemoteTunnel, AccessTypeRead) {
  struct {
    std::string wire, want;
  } cases[] = {{"CUSTOM", "password"}, {"STORAGE_PLATFORM", "platform"}, {"custom", ""}, {"", ""}, {"OTHER", ""}};
  for (const auto& c : cases) {
    FakeService svc;
    svc.On("GET", "/api/v1/remote",
           {JsonReply(R"({"remoteManagementEnabled":true,"accessType":")" + c.wire + R"(","password":"pw"})")});
    auto r = clientFor(svc).GetRemoteTunnelInfo();
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->AccessType, c.want) << c.wire;
    EXPECT_TRUE(r->Enabled);
    EXPECT_EQ(r->Password, "pw");
  }
}

// When sending, a disabled record always goes out as STORAGE_PLATFORM without a password. An
// enabled "password" record goes out as CUSTOM, with the password key only when the password is
// non-empty, and "platform" drops the password. Any other spelling, such as "Password" or empty,
// fails with ExitError before any request is made.
TEST(RemoteTunnel, AccessTypeSent) {
  struct {
    RemoteTunnelInfo in;
    std::string wantBody;  // empty: nothing sent
    std::string wantError;
  } cases[] = {
      {{false, "bogus", "pw"}, R"({"remoteManagementEnabled":false,"accessType":"STORAGE_PLATFORM"})", ""},
      {{true, "password", ""}, R"({"remoteManagementEnabled":true,"accessType":"CUSTOM"})", ""},
      {{true, "password", "s3"}, R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":"s3"})", ""},
      {{true, "platform", "pw"}, R"({"remoteManagementEnabled":true,"accessType":"STORAGE_PLATFORM"})", ""},
      {{true, "Password", "pw"}, "", "Invalid access type Password"},
      {{true, "", ""}, "", "Invalid access type "},
  };
  for (const auto& c : cases) {
    FakeService svc;
    svc.On("PUT", "/api/v1/remote", {HttpReply("200 OK", "ignored")});
    RemoteTunnelInfo info = c.in;
    Status st = clientFor(svc).SetRemoteTunnelInfo(info);
    auto reqs = svc.Requests();
    if (!c.wantError.empty()) {
      EXPECT_EQ(st.error().Text(), c.wantError);
      EXPECT_EQ(ExitCodeFor(st.error()), ExitError);
      EXPECT_TRUE(reqs.empty());
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error().Text();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.wantBody);
    // The caller's record holds what was sent.
    EXPECT_NE(c.wantBody.find("\"accessType\":\"" + info.AccessType + "\""), std::string::npos);
    // The password is cleared whenever it was not sent: in the platform case "pw" comes back
    // empty.
    EXPECT_EQ(info.Password.empty(), c.wantBody.find("\"password\"") == std::string::npos);
  }
}

// The name is everything before the last colon ("fe80::1" gives "fe80:" and port 1) and may be
// empty. The port is any whole signed 64-bit number, kept without a range check ("-1", "99999",
// INT64_MIN). It falls back to 443 when it is missing, empty, fractional, a lone sign or one past
// INT64_MAX.
TEST(AccountRequests, AddressSplit) {
  struct {
    std::string in, name;
    int64_t port;
  } cases[] = {
      {"host", "host", 443},     {"host:444", "host", 444},   {"host:", "host", 443},
      {"host:abc", "host", 443}, {"[::1]:444", "[::1]", 444}, {"fe80::1", "fe80:", 1},
      {":444", "", 444},         {"host:-1", "host", -1},     {"host:+80", "host", 80},
      {"h:0", "h", 0},           {"h:99999", "h", 99999},     {"h:1.5", "h", 443},
      {"h:+", "h", 443},         {"h:9223372036854775807", "h", 9223372036854775807},
      {"h:9223372036854775808", "h", 443},
      {"h:-9223372036854775808", "h", INT64_MIN},
      {"", "", 443},
  };
  for (const auto& c : cases) {
    ServerAddress a = SplitServerAddress(c.in);
    EXPECT_EQ(a.Name, c.name) << c.in;
    EXPECT_EQ(a.Port, c.port) << c.in;
  }
}

// Bodies use a fixed key order and send empty strings instead of leaving keys out. The address is
// split into serverName and serverPort, 443 when bare. Create carries groupCreateKey, while
// reconnect carries restoreWorkspace instead. Each call returns its reply body.
TEST(AccountRequests, BodiesSent) {
  FakeService svc;
  svc.On("POST", "/api/v1/account/create", {HttpReply("200 OK", "t1")});
  svc.On("POST", "/api/v1/account/reconnect", {HttpReply("200 OK", "t2")});
  auto c = clientFor(svc);
  EXPECT_EQ(*c.CreateAccount("sp.example:8443", "grp", "ck", "", "pw", "ek"), "t1");
  EXPECT_EQ(*c.ReconnectAccount("bare.example", "", "me", "", "", true), "t2");
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body,
            R"({"serverName":"sp.example","serverPort":8443,"groupName":"grp","groupCreateKey":"ck",)"
            R"("accountName":"","accountPassword":"pw","accountEncryptionKey":"ek"})");
  EXPECT_EQ(reqs[1].body,
            R"({"serverName":"bare.example","serverPort":443,"groupName":"","accountName":"me","accountPassword":"",)"
            R"("accountEncryptionKey":"","restoreWorkspace":true})");
}

TEST(ImportRequest, Query) {
  // 05:06:07.9 in a zone two hours ahead is 03:06:07.9 UTC; the fraction is cut off.
  auto t = system_clock::from_time_t(1614827167) + std::chrono::milliseconds(900);
  // Spaces become '+' while '/' is percent-escaped, so a root path survives as one query value.
  EXPECT_EQ(QueryEscape("/Users/me/My Files"), "%2FUsers%2Fme%2FMy+Files");
  // Only letters, digits and -_.~ stay as they are. Reserved characters, '%' and each byte of a
  // multi-byte character are escaped in upper-case hex.
  EXPECT_EQ(QueryEscape("a-_.~z+&=?#%\xC3\xA9"), "a-_.~z%2B%26%3D%3F%23%25%C3%A9");

  FakeService svc;
  // The date is whole UTC seconds with its colons escaped, and root is QueryEscape of the path.
  std::string target = "/api/v1/backups/import?backupDate=2021-03-04T03%3A06%3A07Z&root=%2FUsers%2Fme%2FMy+Files";
  svc.On("POST", target, {HttpReply("200 OK", "t")});
  auto id = clientFor(svc).Import(t, "/Users/me/My Files");
  ASSERT_TRUE(id.ok()) << id.error().Text();
  // Import carries its arguments in the query and still posts an empty JSON object.
  EXPECT_EQ(svc.Requests().at(0).body, "{}");
}

}  // namespace
}  // namespace hx::common
