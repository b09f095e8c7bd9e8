#include "common/task.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/client.h"
#include "common/fatalError.h"
#include "common/http.h"
#include "common/jsonwrite.h"
#include "common/logredact.h"
#include "common/records_json.h"

namespace hx::common {
namespace {

FILE* progressOutput = nullptr;

// Written and flushed at once: the line is rewritten in place on a terminal.
void writeProgress(const std::string& text) {
  FILE* out = progressOutput != nullptr ? progressOutput : stdout;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

std::string blanks(const std::string& shown) { return std::string(CodePointCount(shown), ' '); }

// The task identifier is the body of a reply: it is requested as received and shown as the
// reply log shows a body, so that a broken reply's secrets never reach a log line or an error.
struct TaskUri {
  std::string sent, shown;
};

TaskUri taskUri(const char* format, const std::string& taskId, const std::string& shownId) {
  return {Sprintf(format, taskId), Sprintf(format, shownId)};
}

template <class Rec>
Status getTaskRecord(const InstalledClient& c, const TaskUri& uri, const char* what, Rec& rec) {
  return genericGet(
      c.BaseUrl, uri.sent, what, [&rec](std::string_view body) { return ReadRecord(body, rec); }, uri.shown);
}

}  // namespace

FILE* SetProgressOutput(FILE* out) {
  FILE* previous = progressOutput != nullptr ? progressOutput : stdout;
  progressOutput = out;
  return previous;
}

Status InstalledClient::WaitForTask(const std::string& taskId) const {
  std::string lastMessage;
  const std::string shownId = RedactForLog(taskId);
  const TaskUri statusUri = taskUri("api/v1/tasks/%s/status", taskId, shownId);
  for (;;) {
    TaskStatus status;
    Status got = getTaskRecord(*this, statusUri, "task status", status);
    if (!got.ok()) return Wrap(got.error(), Sprintf("Error retrieving status of task %s", shownId));
    if (status.Typ == "Completed") break;
    if (status.Typ == "Active") {
      // The service's text, shown as every text it sends is.
      std::string message =
          status.Value.StatusString.empty() ? "Busy" : RedactText(status.Value.StatusString);
      if (message != lastMessage) {
        writeProgress(Sprintf("\r%s\r%s", blanks(lastMessage), message));
        lastMessage = message;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  writeProgress(Sprintf("\r%s\r", blanks(lastMessage)));

  TaskResult result;
  Status got =
      getTaskRecord(*this, taskUri("api/v1/tasks/%s/result", taskId, shownId), "task result", result);
  if (!got.ok()) return Wrap(got.error(), Sprintf("Error retrieving result of task %s", shownId));
  if (!result.Error) return Status();
  return Fatal(ExitError, result.Error->Message.empty() ? "Failed" : RedactText(result.Error->Message));
}

}  // namespace hx::common
