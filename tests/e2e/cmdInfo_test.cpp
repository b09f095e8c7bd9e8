#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/fd.h"
#include "support/cliInstallation.h"
#include "support/fakeservice.h"
#include "support/rows.h"

namespace hx::test {
namespace {

struct InfoCase {
  std::vector<std::string> words;  // the command word and anything after it
  std::string path;                // the one GET the command makes
  std::string reply;
  std::string out;
};

TEST(InfoCommands, PrintTheRecordAfterOneRequest) {
  const InfoCase cases[] = {
      {{"about"},
       "/api/v1/info",
       R"({"Version":"8.4.1","BrandId":"acme","Java":{"Version":"17.0.2"}})",
       "Version: 8.4.1\nBrand  : acme\nJava   : 17.0.2\n"},
      // Missing fields print as empty values; extra words are ignored.
      {{"about", "extra", "words"},
       "/api/v1/info",
       R"({"version":"1"})",
       "Version: 1\nBrand  : \nJava   : \n"},
      {{"show_account"},
       "/api/v1/account",
       R"({"AccountServer":"acc:443","StorageServer":"st:443","Group":"g","Name":"n",)"
       R"("MirrorServer":"mir","SlaveServers":["s1","s2","s3"]})",
       "Account server: acc:443\nStorage server: st:443\nMirror server : mir\n"
       "Slave servers : s1, s2, s3\nGroup         : g\nName          : n\n"},
      {{"show_account"},
       "/api/v1/account",
       R"({"AccountServer":"a","StorageServer":"s","Group":"g","Name":"n","SlaveServers":[]})",
       "Account server: a\nStorage server: s\nGroup         : g\nName          : n\n"},
      {{"show_account", "x"},
       "/api/v1/account",
       R"({"AccountServer":"a","StorageServer":"s","Group":" g ","Name":"n","SlaveServers":["one"]})",
       "Account server: a\nStorage server: s\nSlave servers : one\nGroup         :  g \nName          : n\n"},
      // The service's texts are shown as all its texts are: cut after a secret name used as a key.
      {{"about"},
       "/api/v1/info",
       R"({"Version":"8.4.1 key=TOPSECRET","BrandId":"Password: TOPSECRET","Java":{"Version":"17 'key' TOPSECRET"}})",
       "Version: 8.4.1 key******\nBrand  : Password******\nJava   : 17 'key******\n"},
      {{"show_account"},
       "/api/v1/account",
       R"({"AccountServer":"a password=TOPSECRET","StorageServer":"s","Group":"g","Name":"n: key: TOPSECRET",)"
       R"("MirrorServer":"m apiKey=TOPSECRET","SlaveServers":["s1","s2 \"password\" TOPSECRET"]})",
       "Account server: a password******\nStorage server: s\nMirror server : m apiKey******\n"
       "Slave servers : s1, s2 \"password******\nGroup         : g\nName          : n: key******\n"},
      {{"show_full_system_backup"},
       "/api/v1/fsr",
       R"({"userModel":{"enabled":true}})",
       "Full system backup is enabled\n"},
      {{"show_full_system_backup"}, "/api/v1/fsr", "{}", "Full system backup is disabled\n"},
      {{"show_remote_tunnel"},
       "/api/v1/remote",
       R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":"hunter2"})",
       "Remote tunnel enabled with password authentication\n"},
      {{"show_remote_tunnel"},
       "/api/v1/remote",
       R"({"remoteManagementEnabled":true,"accessType":"STORAGE_PLATFORM"})",
       "Remote tunnel enabled with platform authentication\n"},
      {{"show_remote_tunnel"},
       "/api/v1/remote",
       R"({"remoteManagementEnabled":true,"accessType":"custom"})",
       "Remote tunnel enabled with  authentication\n"},
      {{"show_remote_tunnel", "on"},
       "/api/v1/remote",
       R"({"remoteManagementEnabled":false,"accessType":"CUSTOM","password":"hunter2"})",
       "Remote tunnel disabled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.reply);
    FakeService svc;
    svc.On("GET", c.path, {JsonReply(c.reply)});
    CliInstallation cli(svc);
    RunResult r = cli.Run(c.words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    auto reqs = svc.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, c.path);
    EXPECT_EQ(reqs[0].body, "");
  }
}

TEST(InfoCommands, ServiceFailuresPrintNothingOnStandardOutput) {
  struct {
    std::string command, path;
    FakeReply reply;
    std::string err;  // the whole of standard error; empty: only checked to be non-empty
  } cases[] = {
      {"show_account", "/api/v1/account", HttpReply("404 Not Found"), "No account configured\n"},
      {"about", "/api/v1/info", HttpReply("500 Internal Server Error"), ""},
      {"show_full_system_backup", "/api/v1/fsr", JsonReply("[1]"), ""},
      {"show_remote_tunnel", "/api/v1/remote", JsonReply(R"({"remoteManagementEnabled":"yes"})"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    FakeService svc;
    svc.On("GET", c.path, {c.reply});
    CliInstallation cli(svc);
    RunResult r = cli.Run({c.command});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    if (c.err.empty()) {
      EXPECT_NE(r.err, "");
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(svc.Requests().size(), 1u);
  }
}

// A reply that is not valid JSON: the error says where and what without quoting it, and the
// -vvv diagnostics mask everything after the first secret name.
TEST(InfoCommands, MalformedReplyShowsNoSecret) {
  struct {
    std::string name, body, err, received;
  } cases[] = {
      {"a value followed by other bytes", R"({"password":"TOPSECRET"} x)",
       "parse error at line 1, column 26: syntax error while parsing value - invalid literal; expected end "
       "of input",
       R"({"password******)"},
      {"a control byte inside a string", "{\"password\":\"TOP\x01SECRET\",\"accessType\":\"CUSTOM\"}",
       "parse error at line 1, column 17: syntax error while parsing value - invalid string: control "
       "character "
       "U+0001 (SOH) must be escaped to \\u0001",
       R"({"password******)"},
      {"a body cut short", R"({"accessType":"CUSTOM","password":"TOPSECRET)",
       "parse error at line 1, column 45: syntax error while parsing value - invalid string: missing closing "
       "quote",
       R"({"accessType":"CUSTOM","password******)"},
      {"two values in a row", R"({"accessType":"CUSTOM"}{"password":"TOPSECRET"})",
       "parse error at line 1, column 24: syntax error while parsing value - unexpected '{'; expected end of "
       "input",
       R"({"accessType":"CUSTOM"}{"password******)"},
      {"a NUL byte after the value", std::string("{}\0trace", 8),
       "parse error at line 1, column 3: syntax error while parsing value - invalid literal; expected end of "
       "input",
       std::string("{}\0trace", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.On("GET", "/api/v1/remote", {JsonReply(c.body)});
    CliInstallation cli(svc);
    RunResult quiet = cli.Run({"show_remote_tunnel"});
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.err, "Error unmarshalling remote tunnel info (" + c.err + ")\n");
    RunResult verbose = cli.Run({"-vvv", "show_remote_tunnel"});
    EXPECT_EQ(verbose.exitCode, 2);
    EXPECT_NE(verbose.out.find("[3] Received " + c.received + "\n"), std::string::npos) << verbose.out;
    for (const auto& r : {quiet, verbose}) {
      EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.out << r.err;
    }
  }
}

struct ShownBody {
  std::string name, body, shown;
};

void PrintTo(const ShownBody& b, std::ostream* os) { *os << b.name; }

const std::string kBom = "\xEF\xBB\xBF";

const ShownBody kShownBodies[] = {
    {"quotes inside a string", R"({"note":"he said "hi", "password":"TOPSECRET"})",
     R"({"note":"he said "hi", "password******)"},
    {"single quotes", R"({'password':'TOPSECRET'})", R"({'password******)"},
    {"a bare name", R"({password:"TOPSECRET"})", R"({password******)"},
    {"a form feed before the colon", "{\"password\"\f:\"TOPSECRET\"}", R"({"password******)"},
    {"a BOM before a body cut short", kBom + R"({"password":"TOPSECRET)", kBom + R"({"password******)"},
    {"a NUL first", std::string("\0{\"password\":\"TOPSECRET\"}", 25),
     std::string("\0{\"password******", 17)},
    {"a long s, broken", R"({"pa\u017f\u017fword":"TOPSECRET")", R"({"pa\u017f\u017fword******)"},
    {"a long s, valid", R"({"pa\u017f\u017fword":"TOPSECRET"})", R"({"pa\u017f\u017fword":"******"})"},
    {"valid", R"({"remoteManagementEnabled":false,"password":"TOPSECRET"})",
     R"({"remoteManagementEnabled":false,"password":"******"})"},
    {"no secret after a NUL", std::string("{\"error\":\"x\"}\0trace", 19),
     std::string("{\"error\":\"x\"}\0trace", 19)},
    // Any other text, and each string of a valid reply: cut after a secret name used as a key.
    {"a zero-width space first", "\xE2\x80\x8B{\"password\":\"TOPSECRET\"}",
     "\xE2\x80\x8B{\"password******"},
    {"an invalid byte first", "\xFF{\"password\":\"TOPSECRET\"}", "\xFF{\"password******"},
    {"a sign first", R"(+1{"password":"TOPSECRET"})", R"(+1{"password******)"},
    {"a hijacking guard", ")]}',\n{\"password\":\"TOPSECRET\"}", ")]}',\n{\"password******"},
    {"a word first", R"(error: {"accountPassword":"TOPSECRET"})", R"(error: {"accountPassword******)"},
    {"HTML", R"(<pre>{"accountEncryptionKey":"TOPSECRET"}</pre>)", R"(<pre>{"accountEncryptionKey******)"},
    {"a quoted request", R"x([Source: (String)"{\"accountPassword\":\"TOPSECRET\"}"; line: 1])x",
     R"x([Source: (String)"{\"accountPassword******)x"},
    {"an object's text", "Account{name=acct, password=TOPSECRET}", "Account{name=acct, password******"},
    {"a valid reply quoting a request", R"({"error":"bad {\"accountPassword\":\"TOPSECRET\"} here"})",
     R"({"error":"bad {\"accountPassword******"})"},
    {"a valid reply with an object's text", R"({"message":"Account{name=acct, password=TOPSECRET}"})",
     R"({"message":"Account{name=acct, password******"})"},
    {"a JSON string", R"("encryptionKey: TOPSECRET")", R"("encryptionKey******")"},
    {"prose", "Password must be at least 8 characters and hold a digit",
     "Password must be at least 8 characters and hold a digit"},
};

// One row a body, accepted and refused; each a test of its own, so that they run side by side.
class InfoBodies : public testing::TestWithParam<std::tuple<ShownBody, bool>> {};
INSTANTIATE_TEST_SUITE_P(Bodies, InfoBodies, testing::Combine(testing::ValuesIn(kShownBodies), testing::Bool()),
                         [](const auto& info) {
                           return RowName(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_refused" : "_accepted");
                         });

// Broken and valid bodies, accepted and refused: the body is shown in the refused-status error
// and at -vvv as the masker shows it, and the secret in neither.
TEST_P(InfoBodies, NoSecretOfAnyReplyShown) {
  const auto& [c, refused] = GetParam();
  FakeService svc;
  svc.On("GET", "/api/v1/remote", {refused ? HttpReply("500 Internal Server Error", c.body) : JsonReply(c.body)});
  CliInstallation cli(svc);
  RunResult quiet = cli.Run({"show_remote_tunnel"});
  RunResult verbose = cli.Run({"-vvv", "show_remote_tunnel"});
  if (refused) {
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.err, "Error submitting remote tunnel info (500 Internal Server Error)\n" + c.shown + "\n");
  }
  EXPECT_NE(verbose.out.find("[3] Received " + c.shown + "\n"), std::string::npos) << verbose.out;
  for (const auto& r : {quiet, verbose}) {
    EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.out << r.err;
  }
}

// The reason phrase is the service's text too.
TEST(InfoCommands, ReasonPhraseShownWithoutSecrets) {
  struct {
    std::string status, shown;
  } cases[] = {
      {R"(500 {"password":"TOPSECRET"})", R"(500 {"password":"******"})"},
      {R"(500 {"password":"TOPSECRET")", R"(500 {"password******)"},
      {"500 Account{name=acct, password=TOPSECRET}", "500 Account{name=acct, password******"},
      {"400 Password must be at least 8 characters", "400 Password must be at least 8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    FakeService svc;
    svc.On("GET", "/api/v1/info", {HttpReply(c.status)});
    CliInstallation cli(svc);
    RunResult quiet = cli.Run({"about"});
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.err, "Error submitting client info (" + c.shown + ")\n");
    RunResult verbose = cli.Run({"-vvv", "about"});
    EXPECT_EQ((verbose.out + verbose.err).find("SECRET"), std::string::npos) << verbose.out << verbose.err;
  }
}

TEST(InfoCommands, ServiceNotRunning) {
  FakeService svc;
  CliInstallation cli(svc);
  svc.Stop();
  for (const char* command : {"about", "show_account", "show_full_system_backup", "show_remote_tunnel"}) {
    SCOPED_TRACE(command);
    RunResult r = cli.Run({command});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err, "Service not running\n");
    EXPECT_EQ(r.out, "");
  }
}

// A loopback peer that takes one connection, lets greet() answer what the client first sends
// (no greeting when it is empty), and then passes nothing on. It notes how long it stayed silent
// before the client hung up: a bound is timed from the peer's side, apart from how long a
// client takes to start and end on a busy machine.
class SilentPeer {
 public:
  explicit SilentPeer(std::function<bool(int fd)> greet = {})
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_.get(), 8) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, greet] { serve(greet); });
  }
  ~SilentPeer() {
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
  }
  int Port() const { return port_; }
  // Seconds from the end of the greeting (or the connection) to the client's hang-up; -1 when
  // either never came.
  double SilentSeconds() {
    auto answer = silence_.get_future();
    return answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? answer.get() : -1;
  }

 private:
  void serve(const std::function<bool(int fd)>& greet) {
    double silent = -1;
    common::Fd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.valid() && (!greet || greet(conn.get()))) {
      auto from = std::chrono::steady_clock::now();
      char buf[512];
      while (::read(conn.get(), buf, sizeof buf) > 0) {
      }
      silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    silence_.set_value(silent);
  }

  common::Fd fd_;
  int port_ = 0;
  std::promise<double> silence_;
  std::thread thread_;
};

// Runs "about" against base and expects the handshake bound's failure for the URL shown: the
// run takes at least minSeconds, and the peer's silence before the client hangs up stays under
// maxSilentSeconds, which tells the handshake bound from the next one (the connect bound, 30 s
// from the start).
void expectHandshakeTimeout(const CliInstallation& cli, const std::string& base, RunOptions opts,
                            const std::string& shown, double minSeconds, SilentPeer& peer,
                            double maxSilentSeconds) {
  opts.timeoutSeconds = 120;  // a hang detector
  auto start = std::chrono::steady_clock::now();
  RunResult r = cli.Run({"-u", base, "about"}, opts);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 2);
  std::string prefix = "Error requesting client info (Get \"" + shown + "\": TLS handshake timed out after ";
  EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 15)), " milliseconds)\n") << r.err;
  EXPECT_GE(seconds, minSeconds);
  double silent = peer.SilentSeconds();
  EXPECT_GE(silent, 0);
  EXPECT_LT(silent, maxSilentSeconds);
}

TEST(InfoCommands, SilentTlsPeerFailsAfterTheHandshakeBound) {
  for (bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected" : "direct");
    SilentPeer silent;
    std::string secureBase = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/";
    FakeService svc;
    svc.On("GET", "/moved/api/v1/info", {HttpReply("302 Found", "", "Location: " + secureBase + "\r\n")});
    CliInstallation cli(svc);
    // A redirect to a new secure host starts a new handshake.
    std::string base = redirected ? svc.BaseUrl() + "moved/" : secureBase;
    std::string shown = redirected ? svc.BaseUrl() + "moved/api/v1/info" : secureBase + "api/v1/info";
    // The handshake's own bound is 10 s from the TCP connect.
    expectHandshakeTimeout(cli, base, {}, shown, 9.0, silent, 20.0);
  }
}

const std::string kSecureService = "https://backup.example.com/";
const std::string kSecureInfo = kSecureService + "api/v1/info";

RunOptions httpsProxy(const std::string& url) {
  RunOptions opts;
  opts.setEnv = {{"HTTPS_PROXY", url}};
  return opts;
}

// Through a proxy the handshake bound counts from the tunnel, not from the connection to the proxy.
TEST(InfoCommands, HandshakeBoundStartsWhenTheProxyTunnelIsUp) {
  // Opens the tunnel 12 s after the request; the handshake through it never completes.
  SilentPeer proxy([](int fd) {
    std::string head;
    char buf[512];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      head.append(buf, static_cast<size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
    return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
  });
  FakeService svc;
  CliInstallation cli(svc);
  // Ten seconds of silence after the tunnel; the connect bound would end it 18 s after it.
  expectHandshakeTimeout(cli, kSecureService, httpsProxy("http://127.0.0.1:" + std::to_string(proxy.Port())),
                         kSecureInfo, 21.0, proxy, 16.0);
}

// A proxy reached by TLS or SOCKS has no tunnel answer to wait for: the bound counts from the
// connection to the proxy, as for a direct connection.
TEST(InfoCommands, HandshakeBoundHoldsThroughTlsAndSocksProxies) {
  // Grants the SOCKS5 greeting and connect request; each fits one read on loopback.
  auto grantSocks = [](int fd) {
    char buf[512];
    if (::read(fd, buf, sizeof buf) <= 0 || ::write(fd, "\x05\x00", 2) != 2) return false;
    if (::read(fd, buf, sizeof buf) <= 0) return false;
    const char granted[] = {5, 0, 0, 1, 127, 0, 0, 1, 1, static_cast<char>(0xbb)};
    return ::write(fd, granted, sizeof granted) == static_cast<ssize_t>(sizeof granted);
  };
  for (bool socks : {false, true}) {
    SilentPeer proxy(socks ? std::function<bool(int)>(grantSocks) : std::function<bool(int)>());
    std::string url = (socks ? "socks5h://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(proxy.Port());
    SCOPED_TRACE(url);
    FakeService svc;
    CliInstallation cli(svc);
    expectHandshakeTimeout(cli, kSecureService, httpsProxy(url), kSecureInfo, 9.0, proxy, 20.0);
  }
}

// Runs the client with standard output a pipe whose reader has gone and standard error on
// /dev/null; returns the wait status.
int runWithReaderlessStdout(const std::string& exe, const std::vector<std::string>& words) {
  std::vector<std::string> argvText{exe};
  argvText.insert(argvText.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : argvText) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::close(fds[0]);
  int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(devNull, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(devNull);
  int status = -1;
  for (int i = 0; i < 3000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(InfoCommands, ReaderlessStandardOutputStillSucceeds) {
  FakeService svc;
  svc.On("GET", "/api/v1/info", {JsonReply(R"({"Version":"1"})")});
  CliInstallation cli(svc);
  int status = runWithReaderlessStdout(cli.installation().path("bin/halcyonixcli"), {"about"});
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(svc.Requests().size(), 1u);
}

// The progress line has no reader either: the task is still followed to its end.
TEST(InfoCommands, ReaderlessStandardOutputStillFollowsTheTask) {
  FakeService svc;
  svc.On("POST", "/api/v1/backups", {HttpReply("200 OK", "B1")});
  svc.On("GET", "/api/v1/tasks/B1/status",
         {JsonReply(R"({"type":"Active","Value":{"StatusString":"Working"}})"),
          JsonReply(R"({"type":"Active","Value":{"StatusString":"Still working"}})"),
          JsonReply(R"({"type":"Completed"})")});
  svc.On("GET", "/api/v1/tasks/B1/result", {JsonReply(R"({"Error":{"Message":"disk full"}})")});
  CliInstallation cli(svc);
  int status = runWithReaderlessStdout(cli.installation().path("bin/halcyonixcli"), {"backup"});
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);  // the task's own failure, not a signal
  EXPECT_EQ(svc.Requests().size(), 5u);
}

}  // namespace
}  // namespace hx::test
