#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cliInstallation.h"

namespace hx::test {
namespace {

using nlohmann::json;

const char* const kCreate = "/api/v1/account/create";
const char* const kReconnect = "/api/v1/account/reconnect";

std::string hostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A service whose account task "t7" completes with this result.
void scriptAccountTask(FakeService& svc, const std::string& result = "{}") {
  svc.On("POST", kCreate, {HttpReply("201 Created", "t7")});
  svc.On("POST", kReconnect, {JsonReply("t7")});
  svc.On("GET", "/api/v1/tasks/t7/status", {JsonReply(R"({"type":"Completed"})")});
  svc.On("GET", "/api/v1/tasks/t7/result", {JsonReply(result)});
}

// The body of the one request to target; null when there was none.
json bodyOf(const FakeService& svc, const std::string& target) {
  json found;
  for (const auto& r : svc.Requests()) {
    if (r.target == target) {
      EXPECT_TRUE(found.is_null()) << "second request to " << target;
      found = json::parse(r.body);
    }
  }
  return found;
}

bool inRange(const std::string& secret) {
  for (unsigned char ch : secret) {
    if (ch < 33 || ch > 125) return false;
  }
  return true;
}

const char* const kFullCreate = R"({
  "storage_platform_address": "sp.example:4285", "group": "sales", "create_key": "ck-secret",
  "account_name": "mac-07", "account_password": "given-password", "encryption_key": "given-enc-key"})";

TEST(CreateAccountTest, FromResponseFile) {
  FakeService svc;
  scriptAccountTask(svc);
  CliInstallation cli(svc);
  RunResult r = cli.Run({"create_account", "-r", cli.ResponseFile("r.json", kFullCreate), "ignored"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Account created\n");
  EXPECT_EQ(r.out.find(':'), std::string::npos) << "no question expected: " << r.out;
  EXPECT_EQ(bodyOf(svc, kCreate), json::parse(R"({
    "serverName": "sp.example", "serverPort": 4285, "groupName": "sales", "groupCreateKey": "ck-secret",
    "accountName": "mac-07", "accountPassword": "given-password", "accountEncryptionKey": "given-enc-key"})"));
}

// With no answers given every question is asked in record order; secrets are read as lines
// from the pipe, the confirmed ones twice; an empty account name takes the host name.
TEST(CreateAccountTest, AsksEveryQuestionInOrder) {
  FakeService svc;
  scriptAccountTask(svc);
  CliInstallation cli(svc);
  RunResult r = cli.Run({"create_account"},
                        {.stdinData = "sp.example\nsales\nck-secret\n\npass-1\npass-1\nenc-key-1\nenc-key-1\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string host = hostName();
  const std::string nameQuestion =
      host.empty() ? "Backup Account name: " : "Backup Account name [" + host + "]: ";
  EXPECT_EQ(r.out.substr(0, r.out.find("Confirm Encryption Key: ") + 24),
            "Storage Platform Address: Backup Group: Account Create Key: " + nameQuestion +
                "Backup Account password: Confirm Backup Account password: "
                "Encryption Key: Confirm Encryption Key: ");
  json body = bodyOf(svc, kCreate);
  EXPECT_EQ(body["serverName"], "sp.example");
  EXPECT_EQ(body["serverPort"], 443);  // the default when none is written
  EXPECT_EQ(body["accountName"], host);
  EXPECT_EQ(body["accountPassword"], "pass-1");
  EXPECT_EQ(body["accountEncryptionKey"], "enc-key-1");
  for (const char* secret : {"ck-secret", "pass-1", "enc-key-1"}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
  }
}

// Only the six exact words switch generation on; a generated value replaces a given answer.
TEST(CreateAccountTest, GenerationSwitches) {
  struct Case {
    std::string genPassword, genKey;  // JSON values; empty: key absent
    bool passwordGenerated, keyGenerated;
  } cases[] = {
      {"true", "", true, false},
      {"1", "\"TRUE\"", true, true},
      {"\"T\"", "\"t\"", true, true},
      {"\"yes\"", "\"tRue\"", false, false},
      {"\"on\"", "\"Y\"", false, false},
      {"false", "0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.genPassword + " / " + c.genKey);
    FakeService svc;
    scriptAccountTask(svc);
    CliInstallation cli(svc);
    json file = json::parse(kFullCreate);
    if (!c.genPassword.empty()) file["gen_account_password"] = json::parse(c.genPassword);
    if (!c.genKey.empty()) file["gen_encryption_key"] = json::parse(c.genKey);
    RunResult r = cli.Run({"-vvv", "create_account", "-r", cli.ResponseFile("r.json", file.dump())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json body = bodyOf(svc, kCreate);
    const std::string password = body["accountPassword"], key = body["accountEncryptionKey"];
    struct {
      const std::string& sent;
      bool generated;
      const char* given;
    } secrets[] = {{password, c.passwordGenerated, "given-password"}, {key, c.keyGenerated, "given-enc-key"}};
    for (const auto& s : secrets) {
      if (!s.generated) {
        EXPECT_EQ(s.sent, s.given);
        continue;
      }
      EXPECT_EQ(s.sent.size(), 24u) << s.sent;
      EXPECT_TRUE(inRange(s.sent)) << s.sent;
      EXPECT_EQ(r.out.find(s.sent), std::string::npos);
      EXPECT_EQ(r.err.find(s.sent), std::string::npos);
    }
  }
}

// Generation leaves only the questions whose answers are missing.
TEST(CreateAccountTest, GeneratedSecretsAreNotAskedNorShown) {
  FakeService svc;
  scriptAccountTask(svc);
  CliInstallation cli(svc);
  std::string file = cli.ResponseFile(
      "r.json", R"({"gen_account_password": true, "gen_encryption_key": 1, "account_name": "mac-07"})");
  RunResult r = cli.Run({"-vvv", "create_account", "-r", file}, {.stdinData = "sp.example:1\nsales\nck-secret\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Storage Platform Address: Backup Group: Account Create Key: [3] Posting"), std::string::npos)
      << r.out;
  for (const char* question : {"Backup Account name", "Backup Account password", "Encryption Key"}) {
    EXPECT_EQ(r.out.find(question), std::string::npos) << question;
  }
  json body = bodyOf(svc, kCreate);
  for (const std::string secret : {body["accountPassword"], body["accountEncryptionKey"]}) {
    EXPECT_EQ(secret.size(), 24u);
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
  }
  EXPECT_NE(body["accountPassword"], body["accountEncryptionKey"]);
}

// Answers and what follows them on one stream, as in `{ halcyonixcli ...; cat; } < in`: the
// client takes only its own answers, so the next reader gets the rest, from a pipe or a file.
TEST(CreateAccountTest, InputAfterTheLastAnswerStaysForTheNextReader) {
  struct Case {
    std::string name, unanswered, input;
    const char* sentKey;
    std::string sent;
  } cases[] = {
      {"line prompt", "group", "sales\nREST-OF-INPUT\n", "groupName", "sales"},
      {"secret prompt", "encryption_key", "enc-key-1\nenc-key-1\nREST-OF-INPUT\n", "accountEncryptionKey",
       "enc-key-1"},
  };
  // The client, then cat on the same standard input; from the file at $IN when it is set.
  const char* const script = R"([ -n "$IN" ] && exec < "$IN"; "$@"; echo "exit=$?"; cat)";
  for (const auto& c : cases) {
    for (bool fromFile : {false, true}) {
      SCOPED_TRACE(c.name + (fromFile ? " from a file" : " from a pipe"));
      FakeService svc;
      scriptAccountTask(svc);
      CliInstallation cli(svc);
      json answers = json::parse(kFullCreate);
      answers.erase(c.unanswered);
      std::string file = cli.ResponseFile("r.json", answers.dump());
      RunOptions opts;
      if (fromFile) {
        cli.installation().Write("in.txt", c.input);
        opts.setEnv["IN"] = cli.installation().path("in.txt");
      } else {
        opts.stdinData = c.input;
      }
      RunResult r = RunProcess({"/bin/sh", "-c", script, "sh", cli.installation().path("bin/halcyonixcli"),
                                "create_account", "-r", file},
                               opts);
      EXPECT_EQ(r.err, "Account created\n");
      EXPECT_NE(r.out.find("exit=0\nREST-OF-INPUT\n"), std::string::npos) << r.out;
      EXPECT_EQ(bodyOf(svc, kCreate)[c.sentKey], c.sent);
    }
  }
}

// Standard input named as the response file is read once: a regular file behind it ends as a
// pipe with the same text does, whether it is named /dev/stdin, /dev/fd/0 or by its own path.
TEST(CreateAccountTest, ResponseFileOnStandardInputIsReadOnce) {
  // One member per line, so that answers read a second time would be lines of the file.
  json full = json::parse(kFullCreate), partial = full;
  partial.erase("create_key");
  struct Case {
    std::string name;
    json answers;
    int exitCode;
    std::string err;
  } cases[] = {
      {"every answer given", full, 0, "Account created\n"},
      {"an answer missing", partial, 2, "EOF\n"},
  };
  // The client with standard input from the file at $IN, or the pipe when $IN is empty.
  const char* const script = R"([ -n "$IN" ] && exec < "$IN"; exec "$@")";
  for (const auto& c : cases) {
    for (std::string named : {"/dev/stdin", "/dev/fd/0", "the file itself"}) {
      for (bool fromFile : {false, true}) {
        if (named == "the file itself" && !fromFile) continue;
        SCOPED_TRACE(c.name + ", " + named + (fromFile ? " from a file" : " from a pipe"));
        FakeService svc;
        scriptAccountTask(svc);
        CliInstallation cli(svc);
        std::string path = cli.ResponseFile("answers.json", c.answers.dump(1));
        RunOptions opts;
        if (fromFile) {
          opts.setEnv["IN"] = path;
        } else {
          opts.stdinData = c.answers.dump(1);
        }
        RunResult r = RunProcess({"/bin/sh", "-c", script, "sh", cli.installation().path("bin/halcyonixcli"),
                                  "-r", named == "the file itself" ? path : named, "create_account"},
                                 opts);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        json body = bodyOf(svc, kCreate);
        if (c.exitCode == 0) {
          EXPECT_EQ(body["groupCreateKey"], "ck-secret");
          EXPECT_EQ(body["accountPassword"], "given-password");
        } else {
          EXPECT_TRUE(body.is_null()) << body;
        }
      }
    }
  }
}

// A response file that is one of the client's own descriptors open only for writing, other than
// a regular file: opened by its path, a pipe's reading end would wait for what this process
// itself holds open for writing, and the read would never end. It fails at once instead, before
// any request. Standard output and error are the harness's pipes; the other descriptors are
// made pipes (or a named FIFO, $FIFO) by the script.
TEST(CreateAccountTest, ResponseFileNamingAWriteOnlyDescriptorFails) {
  const char* const stdinPipe = R"(exec "$@" 0> >(exec cat >/dev/null))";
  const char* const fd3Pipe = R"(exec "$@" 3> >(exec cat >/dev/null))";
  // Only writers on the FIFO once the script is done: opened read-write first so that opening
  // it for writing does not wait for a reader.
  const char* const fd3Fifo = R"(exec 4<>"$FIFO" 3>"$FIFO" 4<&-; exec "$@")";
  const char* const asGiven = R"(exec "$@")";
  struct Case {
    std::string named;
    const char* script;
    std::string what;
  } cases[] = {
      {"/dev/stdin", stdinPipe, "standard input"},
      {"/dev/fd/0", stdinPipe, "standard input"},
      {"/proc/self/fd/0", stdinPipe, "standard input"},
      {"/dev/stdout", asGiven, "standard output"},
      {"/proc/self/fd/1", asGiven, "standard output"},
      {"/dev/stderr", asGiven, "standard error"},
      {"/dev/fd/2", asGiven, "standard error"},
      {"/dev/fd/3", fd3Pipe, "descriptor 3"},
      {"$FIFO", fd3Fifo, "descriptor 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    FakeService svc;
    scriptAccountTask(svc);
    CliInstallation cli(svc);
    const std::string fifo = cli.installation().path("answers.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string named = c.named == "$FIFO" ? fifo : c.named;
    RunOptions opts;
    opts.setEnv["FIFO"] = fifo;
    opts.timeoutSeconds = 60;  // only a hang takes this long
    RunResult r = RunProcess({"/bin/bash", "-c", c.script, "bash", cli.installation().path("bin/halcyonixcli"),
                              "-r", named, "create_account"},
                             opts);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.err, "Error opening response file '" + named + "' (" + c.what + " is not open for reading)\n");
    EXPECT_TRUE(svc.Requests().empty());
  }
}

// Every line-end style gives the answers of the LF one: a secret ends at its first CR, and the
// rest of a CR LF or CR CR LF line end is not the next answer.
TEST(AccountCommandsTest, AnswersWithEveryLineEndStyle) {
  const char* const reconnectWant = R"({"serverName": "sp.example", "serverPort": 9, "groupName": "sales",
    "accountName": "mac-07", "accountPassword": "pass-1", "accountEncryptionKey": "enc-key-1",
    "restoreWorkspace": true})";
  const char* const createWant = R"({"serverName": "sp.example", "serverPort": 443, "groupName": "sales",
    "groupCreateKey": "ck-secret", "accountName": "mac-07", "accountPassword": "pass-1",
    "accountEncryptionKey": "enc-key-1"})";
  struct Case {
    std::string command, lines;
    const char* target;
    json want;
  } cases[] = {
      {"reconnect_account", "sp.example:9\nsales\nmac-07\npass-1\nenc-key-1\ny\n", kReconnect,
       json::parse(reconnectWant)},
      {"create_account", "sp.example\nsales\nck-secret\nmac-07\npass-1\npass-1\nenc-key-1\nenc-key-1\n", kCreate,
       json::parse(createWant)},
  };
  for (const auto& c : cases) {
    for (std::string lineEnd : {"\n", "\r\n", "\r\r\n"}) {
      SCOPED_TRACE(c.command + " with line end " + json(lineEnd).dump());
      std::string input;
      for (char ch : c.lines) input += ch == '\n' ? lineEnd : std::string(1, ch);
      FakeService svc;
      scriptAccountTask(svc);
      CliInstallation cli(svc);
      RunResult r = cli.Run({c.command}, {.stdinData = input});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out.find("Passwords do not match"), std::string::npos) << r.out;
      EXPECT_EQ(bodyOf(svc, c.target), c.want);
    }
  }
}

TEST(ReconnectAccountTest, FromResponseFile) {
  FakeService svc;
  scriptAccountTask(svc);
  CliInstallation cli(svc);
  std::string file = cli.ResponseFile("r.json", R"({
    "storage_platform_address": "sp.example:4285", "group": "sales", "account_name": "mac-07",
    "account_password": "pass-1", "encryption_key": "enc-key-1", "restore_workspace": "yes",
    "gen_account_password": true})");
  RunResult r = cli.Run({"reconnect_account", "-r", file, "ignored"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Account reconnected\n");
  EXPECT_EQ(bodyOf(svc, kReconnect), json::parse(R"({
    "serverName": "sp.example", "serverPort": 4285, "groupName": "sales", "accountName": "mac-07",
    "accountPassword": "pass-1", "accountEncryptionKey": "enc-key-1", "restoreWorkspace": true})"));
}

TEST(ReconnectAccountTest, AsksEveryQuestionInOrder) {
  FakeService svc;
  scriptAccountTask(svc);
  CliInstallation cli(svc);
  RunResult r = cli.Run({"reconnect_account"},
                        {.stdinData = "sp.example:9\nsales\nmac-07\npass-1\nenc-key-1\n\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string host = hostName();
  const std::string nameQuestion =
      host.empty() ? "Backup Account name: " : "Backup Account name [" + host + "]: ";
  EXPECT_EQ(r.out.substr(0, r.out.find("\r")),
            "Storage Platform Address: Backup Group: " + nameQuestion +
                "Backup Account password: Encryption Key: Restore workspace [y/N]: ");
  json body = bodyOf(svc, kReconnect);
  EXPECT_EQ(body["accountName"], "mac-07");
  EXPECT_EQ(body["accountPassword"], "pass-1");
  EXPECT_EQ(body["restoreWorkspace"], false);
  EXPECT_EQ(r.err, "Account reconnected\n");
}

// A task that fails, the service that is not there, an answer refused or missing: exit code
// and message, and no success notice.
TEST(AccountCommandsTest, Failures) {
  struct Case {
    std::string name, command, result, responses, stdinData;
    bool stopService;
    int exitCode;
    std::string message;
    bool requestSent;
  } cases[] = {
      {"task error", "create_account", R"({"Error":{"Message":"Invalid create key"}})", kFullCreate, "", false, 2,
       "Invalid create key\n", true},
      {"task error without message", "reconnect_account", R"({"Error":{}})",
       R"({"storage_platform_address":"sp","group":"g1","account_name":"abc","account_password":"pass",
           "encryption_key":"12345678"})",
       "\n", false, 2, "Failed\n", true},
      {"service not running", "create_account", "{}", kFullCreate, "", true, 5, "Service not running\n", false},
      {"password too long", "create_account", "{}",
       R"({"storage_platform_address":"sp","group":"g1","create_key":"ck","account_name":"abc",
           "account_password":")" + std::string(256, 'p') + "\"}",
       "", false, 2, "Response field 'account_password' failed validation: Must be between 4 and 255 characters\n",
       false},
      {"input ends", "reconnect_account", "{}", "{}", "sp.example\n", false, 2, "EOF\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    scriptAccountTask(svc, c.result);
    CliInstallation cli(svc);
    if (c.stopService) svc.Stop();
    RunResult r = cli.Run({c.command, "-r", cli.ResponseFile("r.json", c.responses)}, {.stdinData = c.stdinData});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, c.message);
    bool sent = !bodyOf(svc, kCreate).is_null() || !bodyOf(svc, kReconnect).is_null();
    EXPECT_EQ(sent, c.requestSent);
  }
}

}  // namespace
}  // namespace hx::test
