/*
 * Tests InstalledClient::WaitForTask, which polls a task's status endpoint until the type is
 * Completed, reads the result endpoint once, and draws a progress line on the stream given to
 * SetProgressOutput. follow scripts status replies served in order, captures the progress stream
 * in memory, and returns the Status, the text and the recorded requests. The expected text shows
 * the drawing rule: "\r\r" at the start, then each new non-empty status string after "\r", blanks
 * as wide as the old text, and "\r". Completion blanks the last text.
 */
#include "common/task.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/client.h"
#include "common/fatalError.h"
#include "support/fakeservice.h"

namespace hx::common {
namespace {

using test::FakeReply;
using test::FakeService;
using test::HttpReply;
using test::JsonReply;

// Captures what task following writes in place of standard output.
class ProgressCapture {
 public:
  // Members are initialised in declaration order, so buf_ and len_ are set before open_memstream
  // stores their addresses. The previous output is kept for restoring.
  ProgressCapture() : file_(open_memstream(&buf_, &len_)), previous_(SetProgressOutput(file_)) {}
  // The old output is restored before fclose, so nothing writes to a closed stream. The buffer is
  // freed only after fclose, which updates it for the last time.
  ~ProgressCapture() {
    SetProgressOutput(previous_);
    std::fclose(file_);
    std::free(buf_);
  }
  // open_memstream updates buf_ and len_ only on flush or close.
  std::string Text() {
    std::fflush(file_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  FILE* file_;
  FILE* previous_;
};

// The text is pasted into the JSON unescaped, so it must hold no quote or backslash.
FakeReply active(const std::string& text) {
  return JsonReply(R"({"type":"Active","Value":{"AllProgress":{"Message":""},"StatusString":")" + text + R"("}})");
}
FakeReply statusOfType(const std::string& type) { return JsonReply(R"({"type":")" + type + R"("})"); }
const FakeReply completed = statusOfType("Completed");
// A result with no Error key counts as success.
const FakeReply noError = JsonReply("{}");

struct TaskRun {
  Status result;
  std::string output;
  std::vector<test::FakeRequest> requests;
};

// Status replies are served one per status request, in order; the result reply is served once.
TaskRun follow(const std::string& id, std::vector<FakeReply> statuses, FakeReply result = noError) {
  FakeService svc;
  svc.On("GET", "/api/v1/tasks/" + id + "/status", std::move(statuses));
  svc.On("GET", "/api/v1/tasks/" + id + "/result", {std::move(result)});
  InstalledClient c;
  c.BaseUrl = svc.BaseUrl();
  ProgressCapture capture;
  TaskRun run;
  run.result = c.WaitForTask(id);
  run.output = capture.Text();
  run.requests = svc.Requests();
  return run;
}

TEST(WaitForTask, ProgressLineRewrittenOnlyOnChange) {
  TaskRun run = follow("T1", {active("Busy"), active(""), active("Scanning files"), completed});
  ASSERT_TRUE(run.result.ok()) << run.result.error().Text();
  // Busy is drawn and then left alone by the empty status. Scanning files then replaces it after
  // four blanks and is itself blanked on completion.
  EXPECT_EQ(run.output, "\r\rBusy\r    \rScanning files\r              \r");
  // Four status polls and one result fetch.
  ASSERT_EQ(run.requests.size(), 5u);
  EXPECT_EQ(run.requests[4].target, "/api/v1/tasks/T1/result");
  for (size_t i = 1; i < 4; ++i) {
    // Paused between status requests; the connection stays open across the poll.
    EXPECT_GE(run.requests[i].arrival - run.requests[i - 1].arrival, std::chrono::milliseconds(95));
    EXPECT_EQ(run.requests[i].connection, run.requests[0].connection);
  }
}

TEST(WaitForTask, CompletedAtOnceWritesTwoCarriageReturns) {
  TaskRun run = follow("T2", {completed});
  ASSERT_TRUE(run.result.ok());
  // Only the opening "\r\r": no text was drawn, so there is nothing to blank.
  EXPECT_EQ(run.output, "\r\r");
  ASSERT_EQ(run.requests.size(), 2u);
}

TEST(WaitForTask, BlanksByCodePoints) {
  // Ten characters in eleven bytes.
  TaskRun run = follow("T3", {active("caf\xC3\xA9 12345"), completed});
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.output, "\r\rcaf\xC3\xA9 12345\r          \r");
}

// Keys match in any case at every level: type, value, status string, error and message.
TEST(WaitForTask, KeysInAnyCase) {
  TaskRun run = follow("T4", {JsonReply(R"({"Type":"Active","value":{"statusstring":"Working"}})"),
                              JsonReply(R"({"TYPE":"Completed"})")},
                       JsonReply(R"({"error":{"MESSAGE":"Quota exceeded"}})"));
  EXPECT_EQ(run.output, "\r\rWorking\r       \r");
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().Text(), "Quota exceeded");
}

// Twelve non-Completed types, one "null" and then Completed make 14 status polls, plus one result
// fetch, which gives 15. Only "Completed" ends the wait.
TEST(WaitForTask, OtherStatusTypesArePolledUntilCompleted) {
  std::vector<FakeReply> statuses;
  for (int i = 0; i < 4; ++i) {
    for (const char* type : {"Queued", "active", ""}) statuses.push_back(statusOfType(type));
  }
  statuses.push_back(JsonReply("null"));
  statuses.push_back(completed);
  TaskRun run = follow("T5", statuses);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.output, "\r\r");
  EXPECT_EQ(run.requests.size(), 15u);
}

// A null or missing Error is success. An Error object with no or empty Message fails as "Failed".
// Every failure is a FatalError with ExitError and no cause.
TEST(WaitForTask, Results) {
  struct {
    std::string body;
    std::string wantError;  // empty: success
  } cases[] = {
      {R"({"Error":null})", ""},
      {R"({"Other":1})", ""},
      {R"({"Error":{}})", "Failed"},
      {R"({"Error":{"Message":""}})", "Failed"},
      {R"({"Error":{"Message":"Account exists"}})", "Account exists"},
  };
  for (const auto& c : cases) {
    TaskRun run = follow("R", {completed}, JsonReply(c.body));
    if (c.wantError.empty()) {
      EXPECT_TRUE(run.result.ok()) << c.body;
      continue;
    }
    ASSERT_FALSE(run.result.ok()) << c.body;
    EXPECT_EQ(run.result.error().Text(), c.wantError);
    const auto* fe = run.result.error().As<FatalError>();
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(fe->ExitCode(), ExitError);
    EXPECT_FALSE(fe->Cause());
  }
}

// When the service vanishes mid-task, the wrapped error gets ExitError instead of
// ExitServiceNotRunning, and the drawn text is left unblanked.
TEST(WaitForTask, ServiceGoingAwayLeavesTheLine) {
  FakeReply last = active("Scanning");
  last.stopService = true;
  TaskRun run = follow("ID", {active("Scanning"), last});
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error().Text(), "Error retrieving status of task ID: Service not running");
  EXPECT_EQ(ExitCodeFor(run.result.error()), ExitError);
  EXPECT_EQ(run.output, "\r\rScanning");
}

// An empty id is still put into the path. Decode and HTTP failures are wrapped with the task id,
// and the reply body follows after a newline.
TEST(WaitForTask, FailedRequestsAreWrapped) {
  TaskRun status = follow("", {HttpReply("200 OK", "[]")});
  EXPECT_EQ(status.requests.at(0).target, "/api/v1/tasks//status");
  EXPECT_EQ(status.result.error().Text(),
            "Error retrieving status of task : Error unmarshalling task status "
            "(cannot unmarshal array into value of type common.TaskStatus)");

  TaskRun result = follow("X", {completed}, HttpReply("500 Internal Server Error", "boom"));
  EXPECT_EQ(result.result.error().Text(),
            "Error retrieving result of task X: Error submitting task result (500 Internal Server Error)\nboom");
  EXPECT_EQ(ExitCodeFor(result.result.error()), ExitError);
  EXPECT_EQ(result.output, "\r\r");
}

}  // namespace
}  // namespace hx::common
