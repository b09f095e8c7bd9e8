#include "common/http.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/fatalError.h"
#include "common/httptransport.h"
#include "common/logger.h"
#include "support/fakeservice.h"

namespace hx::common {
namespace {

using test::FakeReply;
using test::FakeService;
using test::HttpReply;

int exitCodeOf(const Error& err) {
  const auto* fe = err.As<FatalError>();
  return fe ? fe->ExitCode() : -1;
}

// Sends one request of the given method and returns its error (or none).
Error send(const std::string& method, const std::string& base, const std::string& uri,
           std::string* bodyOut = nullptr) {
  if (method == "GET") {
    return genericGet(base, uri, "thing", [&](std::string_view b) {
             if (bodyOut) *bodyOut = std::string(b);
             return Status();
           }).error();
  }
  auto r = method == "POST" ? genericPost(base, uri, "thing", std::nullopt)
                            : genericPut(base, uri, "thing", std::nullopt);
  if (r.ok() && bodyOut) *bodyOut = r.value();
  return r.error();
}

TEST(GenericRequests, StatusJudgement) {
  struct Case {
    std::string method, status, body;
    std::string wantError;  // empty: success
  } cases[] = {
      {"GET", "200 OK", "x", ""},
      {"POST", "200 OK", "x", ""},
      {"POST", "201 Created", "task-1\r\n", ""},
      {"PUT", "200 OK", "", ""},
      {"GET", "201 Created", "", "Error submitting thing (201 Created)"},
      {"PUT", "201 Created", "", "Error submitting thing (201 Created)"},
      {"POST", "202 Accepted", "", "Error submitting thing (202 Accepted)"},
      {"POST", "204 No Content", "", "Error submitting thing (204 No Content)"},
      {"GET", "404 Not Found", "no such\nthing", "Error submitting thing (404 Not Found)\nno such\nthing"},
      {"PUT", "500 Internal Server Error", "", "Error submitting thing (500 Internal Server Error)"},
      {"GET", "404", "", "Error submitting thing (404)"},
      {"POST", "503 Slow  down", "b", "Error submitting thing (503 Slow  down)\nb"},
      {"POST", "400 Bad Request", R"({"error":"bad","accountEncryptionKey":"K1","password":"P1"})",
       "Error submitting thing (400 Bad Request)\n"
       R"({"error":"bad","accountEncryptionKey":"******","password":"******"})"},
      {"PUT", "409 Conflict", R"({"passwordHint":"P2"} x)",
       "Error submitting thing (409 Conflict)\n"
       R"({"password******)"},
      // Not JSON past its value: shown whole, the bytes after a NUL included.
      {"GET", "500 Internal Server Error", std::string("{\"error\":\"x\"}\0trace", 19),
       "Error submitting thing (500 Internal Server Error)\n" + std::string("{\"error\":\"x\"}\0trace", 19)},
  };
  FakeService svc;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.status);
    svc.On(c.method, "/x", {HttpReply(c.status, c.body)});
    std::string body;
    Error err = send(c.method, svc.BaseUrl(), "x", &body);
    if (c.wantError.empty()) {
      ASSERT_FALSE(err) << err.Text();
      EXPECT_EQ(body, c.body);  // returned exactly, line ends included
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Text(), c.wantError);
      EXPECT_EQ(exitCodeOf(err), ExitError);
    }
  }
}

TEST(GenericRequests, RequestsAsSent) {
  FakeService svc;
  svc.On("GET", "/api/v1/info", {HttpReply("200 OK", "{}")});
  svc.On("POST", "/api/v1/backups", {HttpReply("200 OK", "id")});
  svc.On("PUT", "/api/v1/remote", {HttpReply("200 OK")});
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "api/v1/info"));
  ASSERT_FALSE(send("POST", svc.BaseUrl(), "api/v1/backups"));
  ASSERT_TRUE(genericPut(svc.BaseUrl(), "api/v1/remote", "r", std::string("{\"a\":1}")).ok());

  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_FALSE(reqs[0].Header("Content-Type"));
  EXPECT_FALSE(reqs[0].Header("Content-Length"));
  EXPECT_EQ(reqs[1].body, "{}");
  EXPECT_EQ(reqs[2].method, "PUT");
  EXPECT_EQ(reqs[2].body, "{\"a\":1}");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(reqs[i].Header("Content-Type"), "application/json");
    EXPECT_FALSE(reqs[i].Header("Expect"));
  }
  for (const auto& r : reqs) {
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_FALSE(r.Header("User-Agent")) << r.method;
  }
  // All three went over one connection.
  EXPECT_EQ(reqs[0].connection, reqs[2].connection);
}

TEST(GenericRequests, PathSentAsFormed) {
  // A task identifier goes into the path unchanged, dot segments included.
  FakeService svc;
  svc.On("GET", "/api/v1/tasks/../status", {HttpReply("200 OK", "{}")});
  svc.On("GET", "/api/v1/tasks/./x/status", {HttpReply("200 OK", "{}")});
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "api/v1/tasks/../status"));
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "api/v1/tasks/./x/status"));
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/v1/tasks/../status");
  EXPECT_EQ(reqs[1].target, "/api/v1/tasks/./x/status");
}

TEST(GenericRequests, LargeBodyHasNoExpectHeader) {
  FakeService svc;
  svc.On("POST", "/big", {HttpReply("200 OK", "ok")});
  std::string big = "\"" + std::string(2 << 20, 'a') + "\"";
  auto r = genericPost(svc.BaseUrl(), "big", "big", big);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body.size(), big.size());
  EXPECT_FALSE(reqs[0].Header("Expect"));
}

TEST(GenericRequests, NothingListeningIsServiceNotRunning) {
  std::string base;
  {
    FakeService gone;
    base = gone.BaseUrl();
  }
  for (const char* method : {"GET", "POST", "PUT"}) {
    Error err = send(method, base, "api/v1/info");
    ASSERT_TRUE(err) << method;
    EXPECT_EQ(err.Text(), "Service not running") << method;
    EXPECT_EQ(exitCodeOf(err), ExitServiceNotRunning) << method;
  }
}

TEST(GenericRequests, UnusableUrl) {
  struct Case {
    std::string method, base, wantPrefix;
  } cases[] = {
      {"GET", "http://127.0.0.1:8080", "Error requesting thing (parse \"http://127.0.0.1:8080api/v1/info\": "},
      {"GET", "://", "Error requesting thing (parse "},
      {"POST", "http://127.0.0.1:8080", "Error submitting thing (parse "},
      {"PUT", "http://127.0.0.1:8080", "Error creating PUT request for thing (parse "},
      {"GET", "ftp://127.0.0.1/", "Error requesting thing (Get \"ftp://127.0.0.1/api/v1/info\": "},
  };
  for (const auto& c : cases) {
    Error err = send(c.method, c.base, "api/v1/info");
    ASSERT_TRUE(err) << c.method << " " << c.base;
    EXPECT_EQ(err.Text().rfind(c.wantPrefix, 0), 0u) << err.Text();
    EXPECT_EQ(exitCodeOf(err), ExitError);
  }
}

TEST(GenericRequests, BrokenReplies) {
  FakeService svc;
  svc.On("PUT", "/empty", {FakeReply{"", true}});
  svc.On("POST", "/empty", {FakeReply{"", true}});
  svc.On("GET", "/short", {FakeReply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true}});
  struct Case {
    std::string method, uri, wantPrefix;
  } cases[] = {
      {"PUT", "empty", "Error putting thing (Put \"" + svc.BaseUrl() + "empty\": "},
      {"POST", "empty", "Error submitting thing (Post \"" + svc.BaseUrl() + "empty\": "},
      {"GET", "short", "Error reading thing (Get \""},
  };
  for (const auto& c : cases) {
    Error err = send(c.method, svc.BaseUrl(), c.uri);
    ASSERT_TRUE(err) << c.uri;
    EXPECT_EQ(err.Text().rfind(c.wantPrefix, 0), 0u) << err.Text();
    EXPECT_EQ(exitCodeOf(err), ExitError);
  }
}

TEST(GenericRequests, ReplyBeyondLimitIsRefused) {
  FakeService svc;
  svc.On("GET", "/huge", {HttpReply("200 OK", std::string(MaxReplyBody + 1, 'x'))});
  Error err = send("GET", svc.BaseUrl(), "huge");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "Error reading thing (reply larger than 64 MiB)");
  EXPECT_EQ(exitCodeOf(err), ExitError);
}

TEST(GenericRequests, DecodeFailureIsUnmarshalling) {
  FakeService svc;
  svc.On("GET", "/x", {HttpReply("200 OK", "")});
  Status st = genericGet(svc.BaseUrl(), "x", "client info",
                         [](std::string_view) { return Status(NewError("unexpected end of JSON input")); });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "Error unmarshalling client info (unexpected end of JSON input)");
  EXPECT_EQ(exitCodeOf(st.error()), ExitError);
}

TEST(GenericRequests, FollowsRedirects) {
  FakeService svc;
  svc.On("GET", "/a", {HttpReply("302 Found", "", "Location: /b\r\n")});
  svc.On("GET", "/b", {HttpReply("200 OK", "there")});
  svc.On("GET", "/loop", {HttpReply("302 Found", "", "Location: /loop\r\n")});
  std::string body;
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "a", &body));
  EXPECT_EQ(body, "there");
  Error err = send("GET", svc.BaseUrl(), "loop");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("Error requesting thing (", 0), 0u) << err.Text();
  EXPECT_EQ(svc.Requests().size(), 2u + 11u);
}

// A request with a body is re-sent whole wherever it is redirected: a setting reported saved
// was saved by a request that carried it, and no request carries a JSON header without JSON.
TEST(GenericRequests, RedirectedBodyGoesWithItsMethod) {
  for (const char* method : {"POST", "PUT"}) {
    for (const char* status : {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                               "308 Permanent Redirect"}) {
      SCOPED_TRACE(std::string(method) + " " + status);
      FakeService svc;
      svc.On(method, "/old", {HttpReply(status, "", "Location: /new\r\n")});
      svc.On(method, "/new", {HttpReply("200 OK", "done")});
      svc.On("GET", "/new", {HttpReply("200 OK", "done")});
      const std::string sent = R"({"enabled":true})";
      auto r = method == std::string("POST") ? genericPost(svc.BaseUrl(), "old", "thing", sent)
                                             : genericPut(svc.BaseUrl(), "old", "thing", sent);
      ASSERT_TRUE(r.ok()) << r.error().Text();
      auto reqs = svc.Requests();
      ASSERT_EQ(reqs.size(), 2u);
      EXPECT_EQ(reqs[1].target, "/new");
      EXPECT_EQ(reqs[1].method, method);
      EXPECT_EQ(reqs[1].body, sent);
      EXPECT_EQ(reqs[1].Header("Content-Type"), "application/json");
    }
  }
}

// An older libcurl than the headers refuses the options it does not know; a request that would
// go out without one of its safeguards must not go out at all.
CURLoption refusedOption;
CURLcode refuseOne(CURLoption option, const std::function<CURLcode()>& apply) {
  return option == refusedOption ? CURLE_UNKNOWN_OPTION : apply();
}

TEST(GenericRequests, RefusedOptionSendsNothing) {
  FakeService svc;
  svc.On("GET", "/x", {HttpReply("200 OK", "fine")});
  svc.On("POST", "/x", {HttpReply("200 OK", "fine")});
  svc.On("PUT", "/x", {HttpReply("200 OK", "fine")});
  struct Case {
    std::string method;
    CURLoption option;
    std::string name, wantPrefix;
  } cases[] = {
      {"GET", CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "Error requesting thing (Get \""},
      {"POST", CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "Error submitting thing (Post \""},
      {"PUT", CURLOPT_PREREQFUNCTION, "CURLOPT_PREREQFUNCTION",
       "Error creating PUT request for thing (Put \""},
      {"GET", CURLOPT_PREREQDATA, "CURLOPT_PREREQDATA", "Error requesting thing (Get \""},
      {"GET", CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", "Error requesting thing (Get \""},
      {"GET", CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", "Error requesting thing (Get \""},
      {"GET", CURLOPT_NOPROXY, "CURLOPT_NOPROXY", "Error requesting thing (Get \""},
      {"POST", CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", "Error submitting thing (Post \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refusedOption = c.option;
    CurlOptionSetter previous = SetCurlOptionSetter(refuseOne);
    Error err = send(c.method, svc.BaseUrl(), "x");
    SetCurlOptionSetter(previous);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(),
              c.wantPrefix + svc.BaseUrl() + "x\": libcurl refused " + c.name +
                  " (An unknown option was passed in to libcurl); libcurl 7.85 or later is required)");
    EXPECT_EQ(exitCodeOf(err), ExitError);
  }
  EXPECT_TRUE(svc.Requests().empty());
  // The shared handle keeps nothing of a refused request.
  std::string body;
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "x", &body));
  EXPECT_EQ(body, "fine");
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(GenericRequests, ProxyNeverUsedForLoopback) {
  std::string deadProxy;
  {
    FakeService gone;
    deadProxy = gone.BaseUrl();
  }
  ScopedEnv lower("http_proxy", deadProxy);
  ScopedEnv upper("HTTP_PROXY", deadProxy);
  FakeService svc;
  svc.On("GET", "/x", {HttpReply("200 OK", "direct")});
  std::string body;
  ASSERT_FALSE(send("GET", svc.BaseUrl(), "x", &body));
  EXPECT_EQ(body, "direct");

  // A refusal by the proxy is no sign of the service.
  Error err = send("GET", "http://192.0.2.1:9/", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(exitCodeOf(err), ExitError) << err.Text();
  EXPECT_EQ(err.Text().rfind("Error requesting thing (", 0), 0u) << err.Text();
}

TEST(GenericRequests, ReceivedLineHidesSecrets) {
  FakeService svc;
  svc.On("GET", "/r", {HttpReply("200 OK", R"({ "remoteManagementEnabled" : true, "Password" : "hunter2", "apiKey":"k1" })")});
  svc.On("GET", "/t", {HttpReply("200 OK", "{ \"type\" : \"Completed\",\n  \"text\" : \"caf\\u00e9\" }")});
  svc.On("POST", "/p", {HttpReply("404 Not Found", "gone")});
  InitLogger(3);
  testing::internal::CaptureStdout();
  (void)send("GET", svc.BaseUrl(), "r");
  (void)send("GET", svc.BaseUrl(), "t");
  (void)genericPost(svc.BaseUrl(), "p", "thing", std::string(R"({"accountPassword":"s3cret"})"));
  std::string out = testing::internal::GetCapturedStdout();
  InitLogger(0);
  EXPECT_EQ(out,
            "[3] Getting " + svc.BaseUrl() + "r\n"
            "[3] Received { \"remoteManagementEnabled\" : true, \"Password\" : \"******\", \"apiKey\":\"******\" }\n"
            "[3] Getting " + svc.BaseUrl() + "t\n"
            "[3] Received { \"type\" : \"Completed\",\n  \"text\" : \"caf\\u00e9\" }\n"
            "[3] Posting " + svc.BaseUrl() + "p\n"
            "[3] Received 'gone'\n");
}

TEST(GenericRequests, UrlPasswordMasked) {
  struct {
    std::string url, shown;
  } cases[] = {
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
      {"http://admin@127.0.0.1:8080/", "http://admin@127.0.0.1:8080/"},
      {"http://admin:PW@127.0.0.1:8080/", "http://admin:***@127.0.0.1:8080/"},
      {"https://admin:PW@h", "https://admin:***@h"},
      {"http://admin:@h/", "http://admin:***@h/"},
      // A password that a parser would end early: the last '@' ends the user part.
      {"http://admin:pa#PW@127.0.0.1:8080/", "http://admin:***@127.0.0.1:8080/"},
      {"http://admin:pa?PW@h/", "http://admin:***@h/"},
      {"http://admin:pa/PW@h/", "http://admin:***@h/"},
      {"http://admin:12#PW@h/", "http://admin:***@h/"},
      {"http://admin:p@ss:w@h:1/", "http://admin:***@h:1/"},
      {"admin:PW@h:1/", "admin:***@h:1/"},
      {"://", "://"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskUrlPassword(c.url), c.shown) << c.url;
}

// libcurl's errors quote the proxy's URL as given.
TEST(GenericRequests, UrlPasswordsMaskedInsideText) {
  struct {
    std::string text, shown;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://user:pa#S@127.0.0.1:3128'",
       "Unsupported proxy syntax in 'http://user:***@127.0.0.1:3128'"},
      {"Unsupported proxy scheme for 'htp://user:S@p:1'", "Unsupported proxy scheme for 'htp://user:***@p:1'"},
      {"a http://u:x@h b https://v:y@g/ \"socks5h://w:z@k\"", "a http://u:***@h b https://v:***@g/ \"socks5h://w:***@k\""},
      {"no URL here: x://y and :// alone", "no URL here: x://y and :// alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskUrlPasswords(c.text), c.shown) << c.text;
}

TEST(GenericRequests, RequestLinesAndErrorsMaskTheUrlPassword) {
  FakeService svc;
  svc.On("GET", "/g", {HttpReply("200 OK")});
  svc.On("POST", "/p", {HttpReply("200 OK")});
  svc.On("PUT", "/u", {HttpReply("200 OK")});
  const std::string port = std::to_string(svc.Port());
  const std::string base = "http://admin:PW@127.0.0.1:" + port + "/",
                    shown = "http://admin:***@127.0.0.1:" + port + "/";
  InitLogger(3);
  testing::internal::CaptureStdout();
  (void)send("GET", base, "g");
  (void)send("POST", base, "p");
  (void)send("PUT", base, "u");
  std::string out = testing::internal::GetCapturedStdout();
  InitLogger(0);
  EXPECT_EQ(out, "[3] Getting " + shown + "g\n[3] Received \n[3] Posting " + shown +
                     "p\n[3] Received ''\n[3] Putting " + shown + "u\n[3] Received \n");
  Error err = send("GET", "ftp://admin:PW@127.0.0.1/", "u");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("Error requesting thing (Get \"ftp://admin:***@127.0.0.1/u\": ", 0), 0u)
      << err.Text();
  err = send("PUT", "http://admin:PW@[::1/", "u");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("Error creating PUT request for thing (parse \"http://admin:***@[::1/u\": ", 0),
            0u)
      << err.Text();
}

}  // namespace
}  // namespace hx::common
