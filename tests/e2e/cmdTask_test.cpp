#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/cliInstallation.h"
#include "support/fakeservice.h"

namespace hx::test {
namespace {

const FakeReply kNoError = JsonReply("{}");

FakeReply started(const std::string& taskId) { return HttpReply("201 Created", taskId); }

// One progress report, then completion with the given result.
void scriptTask(FakeService& svc, const std::string& taskId, const FakeReply& result = kNoError) {
  svc.On("GET", "/api/v1/tasks/" + taskId + "/status",
         {JsonReply(R"({"type":"Active","Value":{"StatusString":"Working"}})"),
          JsonReply(R"({"type":"Completed"})")});
  svc.On("GET", "/api/v1/tasks/" + taskId + "/result", {result});
}

const std::string kProgress = "\r\rWorking\r       \r";

std::string importTarget(const std::string& backupDate, const std::string& root) {
  return "/api/v1/backups/import?backupDate=" + backupDate + "&root=" + root;
}

// The escaped query value of a UTC second.
std::string utcQueryValue(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H%%3A%M%%3A%SZ", &tm);
  return buf;
}

// An import "at the current time" is accepted for every second of the next minute.
void scriptImportNow(FakeService& svc, std::time_t from, const std::string& root) {
  for (std::time_t t = from; t < from + 60; ++t) {
    svc.On("POST", importTarget(utcQueryValue(t), root), {started("I1")});
  }
  scriptTask(svc, "I1");
}

// The import request's time lies between the two instants, to the second.
void expectImportedBetween(const FakeRequest& req, std::time_t from, std::time_t to,
                           const std::string& root) {
  bool matched = false;
  for (std::time_t t = from; t <= to; ++t) matched |= req.target == importTarget(utcQueryValue(t), root);
  EXPECT_TRUE(matched) << req.target;
}

TEST(TaskCommands, FollowedTaskThenNotice) {
  struct {
    std::vector<std::string> words;
    std::string path, notice;
  } cases[] = {
      {{"backup"}, "/api/v1/backups", "Backup complete\n"},
      {{"backup", "extra"}, "/api/v1/backups", "Backup complete\n"},
      {{"check_update"}, "/api/v1/updates", "Update check initiated\n"},
      {{"import", "2020-05-01T10:00:00+02:00", "/data"},
       importTarget("2020-05-01T08%3A00%3A00Z", "%2Fdata"),
       "Import complete\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    FakeService svc;
    svc.On("POST", c.path, {started("T7")});
    scriptTask(svc, "T7");
    CliInstallation cli(svc);
    RunResult r = cli.Run(c.words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.notice);
    EXPECT_EQ(r.out, kProgress);
    auto reqs = svc.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, c.path);
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[1].target, "/api/v1/tasks/T7/status");
    EXPECT_EQ(reqs[3].target, "/api/v1/tasks/T7/result");
  }
}

TEST(TaskCommands, InsightScanIsOnlyQueued) {
  FakeService svc;
  svc.On("POST", "/api/v1/scans", {started("S1")});
  CliInstallation cli(svc);
  RunResult r = cli.Run({"insight_scan", "extra"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Insight scan task queued\n");
  EXPECT_EQ(r.out, "");
  auto reqs = svc.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "{}");
}

TEST(TaskCommands, TaskFailureWritesNoNotice) {
  struct {
    std::vector<std::string> words;
    std::string path;
    FakeReply result;
    std::string err;
  } cases[] = {
      {{"backup"}, "/api/v1/backups", JsonReply(R"({"Error":{"Message":"Disk full"}})"), "Disk full\n"},
      {{"check_update"}, "/api/v1/updates", JsonReply(R"({"Error":{"Message":""}})"), "Failed\n"},
      {{"import", "2020-05-01T10:00:00Z", "/d"},
       importTarget("2020-05-01T10%3A00%3A00Z", "%2Fd"),
       JsonReply(R"({"Error":{}})"),
       "Failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    FakeService svc;
    svc.On("POST", c.path, {started("T2")});
    scriptTask(svc, "T2", c.result);
    CliInstallation cli(svc);
    RunResult r = cli.Run(c.words);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TaskCommands, StartFailures) {
  {
    FakeService svc;
    svc.On("POST", "/api/v1/updates", {HttpReply("503 Service Unavailable")});
    svc.On("POST", "/api/v1/backups", {HttpReply("503 Service Unavailable")});
    CliInstallation cli(svc);
    RunResult r = cli.Run({"check_update"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Update check disabled on service\n");
    // Only the update check maps the status.
    r = cli.Run({"backup"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err, "Update check disabled on service\n");
    EXPECT_NE(r.err.find("503"), std::string::npos) << r.err;
    EXPECT_EQ(svc.Requests().size(), 2u);
  }
  FakeService svc;
  CliInstallation cli(svc);
  svc.Stop();
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"backup"}, {"check_update"}, {"insight_scan"}, {"import", "now", "/data"}}) {
    SCOPED_TRACE(words[0]);
    RunResult r = cli.Run(words);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err, "Service not running\n");
    EXPECT_EQ(r.out, "");
  }
}

// A task identifier is a reply body too: wherever it is shown, its secrets are masked as in
// the reply log, while the requests still carry it as received.
TEST(TaskCommands, TaskIdentifierShownWithoutSecrets) {
  struct {
    std::string taskId, shownId;
    size_t requests;
  } cases[] = {
      {R"({"password":"TOPSECRET")", R"({"password******)", 2},          // broken; the status is asked
      {R"({"password": "TOPSECRET"})", R"({"password": "******"})", 1},  // a blank: no URL at all
      {"\xE2\x80\x8B{\"password\":\"TOPSECRET\"}", "\xE2\x80\x8B{\"password******", 2},  // text first
  };
  for (const auto& c : cases) {
    for (const char* verbosity : {"", "-vvv"}) {
      SCOPED_TRACE(c.taskId + " " + verbosity);
      FakeService svc;
      svc.On("POST", "/api/v1/backups", {started(c.taskId)});
      svc.On("GET", "/api/v1/tasks/" + c.taskId + "/status", {HttpReply("404 Not Found")});
      CliInstallation cli(svc);
      std::vector<std::string> words = {"backup"};
      if (*verbosity != '\0') words.insert(words.begin(), verbosity);
      RunResult r = cli.Run(words);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err.rfind("Error retrieving status of task " + c.shownId + ": ", 0), 0u) << r.err;
      EXPECT_EQ((r.out + r.err).find("TOPSECRET"), std::string::npos) << r.out << r.err;
      EXPECT_EQ(svc.Requests().size(), c.requests);
    }
  }
  // A password in the service URL stays masked in the shown URL as well.
  FakeService svc;
  svc.On("POST", "/api/v1/backups", {started("{\"password\": \"TOPSECRET\"}")});
  CliInstallation cli(svc);
  std::string url = "http://user:URLSECRET@127.0.0.1:" + std::to_string(svc.Port()) + "/";
  RunResult r = cli.Run({"-u", url, "backup"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("http://user:***@127.0.0.1:"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << r.err;
}

// The progress text and the task's error message are the service's texts too.
TEST(TaskCommands, TaskTextsShownWithoutSecrets) {
  FakeService svc;
  svc.On("POST", "/api/v1/backups", {started("T1")});
  svc.On("GET", "/api/v1/tasks/T1/status",
         {JsonReply(R"({"type":"Active","Value":{"StatusString":"Connecting, key=TOPSECRET"}})"),
          JsonReply(R"({"type":"Completed"})")});
  svc.On("GET", "/api/v1/tasks/T1/result",
         {JsonReply(R"({"Error":{"Message":"Failed: Account{name=acct, password=TOPSECRET}"}})")});
  CliInstallation cli(svc);
  RunResult r = cli.Run({"backup"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "\r\rConnecting, key******\r" + std::string(21, ' ') + "\r");
  EXPECT_EQ(r.err, "Failed: Account{name=acct, password******\n");
}

// Every request line and error shows the service URL with its password masked, whether it
// comes from -u or from webserver.json, and whether or not it can be parsed.
TEST(TaskCommands, UrlPasswordNeverShown) {
  FakeService svc;
  svc.On("POST", "/api/v1/backups", {started("T1")});
  scriptTask(svc, "T1");
  CliInstallation cli(svc);
  const std::string port = std::to_string(svc.Port());
  const std::string shown = "http://admin:***@127.0.0.1:" + port + "/";
  for (bool fromConfig : {false, true}) {
    SCOPED_TRACE(fromConfig ? "webserver.json" : "-u");
    std::vector<std::string> words = {"-vvv", "backup"};
    if (fromConfig) {
      cli.installation().Write(
          "webserver.json",
          R"({"Address":"admin:URLSECRET@127.0.0.1","Protocol":"http","Port":)" + port + "}");
    } else {
      words.insert(words.begin(), {"-u", "http://admin:URLSECRET@127.0.0.1:" + port + "/"});
    }
    size_t before = svc.Requests().size();
    RunResult r = cli.Run(words);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
    for (const char* line : {"[3] Posting api/v1/backups\n", "[3] Getting api/v1/tasks/T1/status\n",
                             "[3] Getting api/v1/tasks/T1/result\n"}) {
      std::string want = std::string(line).insert(std::string(line).find(' ', 4) + 1, shown);
      EXPECT_NE(r.out.find(want), std::string::npos) << want << r.out;
    }
    // Every poll of the task: one line per request.
    size_t lines = 0;
    for (size_t at = r.out.find(shown); at != std::string::npos; at = r.out.find(shown, at + 1)) ++lines;
    EXPECT_EQ(lines, svc.Requests().size() - before);
  }
  // A password holding '#', '?' or '/' leaves a URL that cannot be parsed, or not as meant.
  for (const char* password : {"pa#URLSECRET", "pa?URLSECRET", "pa/URLSECRET"}) {
    SCOPED_TRACE(password);
    const std::string base = "http://admin:" + std::string(password) + "@127.0.0.1:" + port + "/";
    RunResult quiet = cli.Run({"-u", base, "about"});
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.err.rfind("Error requesting client info (parse \"" + shown + "api/v1/info\": ", 0), 0u)
        << quiet.err;
    RunResult verbose = cli.Run({"-vvv", "-u", base, "about"});
    EXPECT_NE(verbose.out.find("[3] Getting " + shown + "api/v1/info\n"), std::string::npos) << verbose.out;
    for (const auto& r : {quiet, verbose}) {
      EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << r.out << r.err;
    }
  }
}

TEST(ImportCommand, WordsWinOverTheResponseFile) {
  struct {
    std::vector<std::string> words;
    std::string backupDate, root;
  } cases[] = {
      {{"2021-03-04T05:06:07.9Z", "/Users/me/My Files", "ignored"},
       "2021-03-04T05%3A06%3A07Z",
       "%2FUsers%2Fme%2FMy+Files"},
      {{"2021-03-04T05:06:07-05:30", "r"}, "2021-03-04T10%3A36%3A07Z", "r"},
      // A root given as a word is sent unchecked, even empty.
      {{"2021-12-31T23:59:59+01:00", ""}, "2021-12-31T22%3A59%3A59Z", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    FakeService svc;
    svc.On("POST", importTarget(c.backupDate, c.root), {started("I1")});
    scriptTask(svc, "I1");
    CliInstallation cli(svc);
    std::string file = cli.ResponseFile(
        "answers.json",
        R"({"import_backup_timestamp":"1999-01-01T00:00:00Z","import_backup_root":"/from-file"})");
    std::vector<std::string> args{"-r", file, "import"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = cli.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Import complete\n");
    ASSERT_FALSE(svc.Requests().empty());
    EXPECT_EQ(svc.Requests()[0].target, importTarget(c.backupDate, c.root));
  }
}

TEST(ImportCommand, EveryFourDigitYearInUtc) {
  struct {
    std::string word, backupDate;
  } cases[] = {
      {"0000-01-01T00:00:00Z", "0000-01-01T00%3A00%3A00Z"},
      {"0000-01-01T23:59:00+23:59", "0000-01-01T00%3A00%3A00Z"},
      {"0000-03-01T01:00:00+02:00", "0000-02-29T23%3A00%3A00Z"},  // 0000 is a leap year
      {"1600-03-01T00:59:59.999+01:00", "1600-02-29T23%3A59%3A59Z"},
      {"1600-12-31T23:30:00-00:30", "1601-01-01T00%3A00%3A00Z"},
      {"2262-06-01T00:00:00Z", "2262-06-01T00%3A00%3A00Z"},
      // Just past the last nanosecond that 64 bits of nanoseconds since 1970 can hold.
      {"2262-04-12T00:17:16.9+00:30", "2262-04-11T23%3A47%3A16Z"},
      {"9999-12-31T22:59:59.999999999-01:00", "9999-12-31T23%3A59%3A59Z"},
      {"9999-12-31T23:59:59+05:45", "9999-12-31T18%3A14%3A59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    FakeService svc;
    svc.On("POST", importTarget(c.backupDate, "%2Fdata"), {started("I1")});
    scriptTask(svc, "I1");
    CliInstallation cli(svc);
    RunResult r = cli.Run({"import", c.word, "/data"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Import complete\n");
    ASSERT_FALSE(svc.Requests().empty());
    EXPECT_EQ(svc.Requests()[0].target, importTarget(c.backupDate, "%2Fdata"));
  }
}

TEST(ImportCommand, NowInAnyCaseIsTheStartTime) {
  for (const char* now : {"now", "NOW", "Now"}) {
    SCOPED_TRACE(now);
    FakeService svc;
    std::time_t before = std::time(nullptr);
    scriptImportNow(svc, before, "%2Fdata");
    CliInstallation cli(svc);
    RunResult r = cli.Run({"import", now, "/data"});
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Import complete\n");
    // Nothing was asked: standard input is empty.
    EXPECT_EQ(r.out, kProgress);
    ASSERT_FALSE(svc.Requests().empty());
    expectImportedBetween(svc.Requests()[0], before, after, "%2Fdata");
  }
}

TEST(ImportCommand, BadInputStopsBeforeAnyRequest) {
  struct {
    std::vector<std::string> words;
    std::string responses;  // response file contents; empty for none
    std::string errPrefix;
  } cases[] = {
      {{"2024-03-01 10:00:00Z"}, "", "Invalid backup timestamp: "},
      {{"yesterday", "/data"}, "", "Invalid backup timestamp: "},
      {{"2024-03-01t10:00:00z", "/data"}, "", "Invalid backup timestamp: "},
      {{}, R"({"import_backup_timestamp":"2024-03-01","import_backup_root":"/data"})",
       "Response field 'import_backup_timestamp' is not a valid timestamp: "},
      {{"now"}, R"({"import_backup_root":"x"})", ""},
      {{"now"}, R"({"import_backup_root":")" + std::string(251, 'r') + R"("})", ""},
      // Standard input ends while a question is open.
      {{}, "", ""},
      // A time whose offset carries it out of the four-digit years in UTC cannot be sent: it is
      // no backup timestamp, at either end and wherever it comes from.
      {{"0000-01-01T00:00:00+01:00", "/data"}, "",
       "Invalid backup timestamp: parsing time \"0000-01-01T00:00:00+01:00\": "
       "time -0001-12-31T23:00:00Z is outside the years 0000 to 9999\n"},
      {{"9999-12-31T23:59:59-01:00", "/data"}, "",
       "Invalid backup timestamp: parsing time \"9999-12-31T23:59:59-01:00\": "
       "time 10000-01-01T00:59:59Z is outside the years 0000 to 9999\n"},
      {{}, R"({"import_backup_timestamp":"0000-01-01T00:59:59.9+01:00","import_backup_root":"/data"})",
       "Response field 'import_backup_timestamp' is not a valid timestamp: parsing time "
       "\"0000-01-01T00:59:59.9+01:00\": time -0001-12-31T23:59:59Z is outside the years 0000 to 9999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? c.responses : c.words[0]);
    FakeService svc;
    CliInstallation cli(svc);
    std::vector<std::string> args;
    if (!c.responses.empty()) args = {"-r", cli.ResponseFile("answers.json", c.responses)};
    args.push_back("import");
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = cli.Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(c.errPrefix, 0), 0u) << r.err;
    EXPECT_NE(r.err, "");
    EXPECT_TRUE(svc.Requests().empty());
  }
}

TEST(ImportCommand, AnswersFromTheResponseFile) {
  FakeService svc;
  const std::string target = importTarget("2021-03-04T03%3A06%3A07Z", "%2Fr%C3%A9");
  svc.On("POST", target, {started("I1")});
  scriptTask(svc, "I1");
  CliInstallation cli(svc);
  std::string file = cli.ResponseFile(
      "answers.json",
      R"({"Import_Backup_Timestamp":"2021-03-04T05:06:07.9+02:00","import_backup_root":"/ré"})");
  RunResult r = cli.Run({"-r", file, "import"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kProgress);
  ASSERT_FALSE(svc.Requests().empty());
  EXPECT_EQ(svc.Requests()[0].target, target);
}

TEST(ImportCommand, PromptedAnswers) {
  const RunOptions inZoneTwoHoursEast{.setEnv = {{"TZ", "XST-2"}}};
  {
    // An unreadable time, one beyond the four-digit years in UTC and a too short root are
    // asked again.
    FakeService svc;
    const std::string target = importTarget("2020-05-01T08%3A00%3A00Z", "%2Fdata");
    svc.On("POST", target, {started("I1")});
    scriptTask(svc, "I1");
    CliInstallation cli(svc);
    RunOptions opts = inZoneTwoHoursEast;
    opts.stdinData = "soon\n9999-12-31T23:59:59-01:00\n2020-05-01T10:00:00+02:00\nx\n/data\n";
    RunResult r = cli.Run({"import"}, opts);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Import complete\n");
    EXPECT_EQ(r.out.rfind("Backup Timestamp [", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("+02:00]: Invalid time ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is outside the years 0000 to 9999)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("]: Root: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Root: ", r.out.find("Root: ") + 1), std::string::npos) << r.out;
    ASSERT_FALSE(svc.Requests().empty());
    EXPECT_EQ(svc.Requests()[0].target, target);
  }
  {
    // An empty answer takes the default, the start time.
    FakeService svc;
    std::time_t before = std::time(nullptr);
    scriptImportNow(svc, before, "%2Fdata");
    CliInstallation cli(svc);
    RunOptions opts = inZoneTwoHoursEast;
    opts.stdinData = "\n/data\n";
    RunResult r = cli.Run({"import"}, opts);
    std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(svc.Requests().empty());
    expectImportedBetween(svc.Requests()[0], before, after, "%2Fdata");
  }
  {
    // A timestamp word leaves only the root to ask.
    FakeService svc;
    const std::string target = importTarget("2020-05-01T10%3A00%3A00Z", "%2Fdata");
    svc.On("POST", target, {started("I1")});
    scriptTask(svc, "I1");
    CliInstallation cli(svc);
    RunResult r = cli.Run({"import", "2020-05-01T10:00:00Z"}, {.stdinData = "/data\n"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Root: " + kProgress);
    ASSERT_FALSE(svc.Requests().empty());
    EXPECT_EQ(svc.Requests()[0].target, target);
  }
}

}  // namespace
}  // namespace hx::test
