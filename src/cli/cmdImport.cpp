#include "cli/answers.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "common/misc.h"

namespace hx::cli {

namespace {

// Words on the command line take the place of answers: a timestamp ("now" in any case, or
// RFC 3339) and a root, taken as given.
common::Status takeWords(const std::vector<std::string>& args, ImportCommand& cmd) {
  if (!args.empty()) {
    if (common::ToLowerUnicode(args[0]) != "now") {
      auto ts = common::ParseRFC3339(args[0]);
      if (!ts.ok()) return common::Wrap(ts.error(), "Invalid backup timestamp");
      cmd.BackupTimestamp = *ts;
    }
    cmd.BackupTimestamp_Provided = true;
  }
  if (args.size() >= 2) {
    cmd.ImportRoot = args[1];
    cmd.ImportRoot_Provided = true;
  }
  return {};
}

}  // namespace

common::Status cmdImport(const std::vector<std::string>& args, Context& ctx) {
  ImportCommand cmd;
  // The start time is both the meaning of "now" and the question's default.
  cmd.BackupTimestamp = common::Now();
  HX_RETURN_IF_ERROR(takeWords(args, cmd));
  HX_RETURN_IF_ERROR(AskStruct(cmd, ctx.responses));
  HX_ASSIGN_OR_RETURN(std::string taskId,
                      ctx.client.Import(cmd.BackupTimestamp.instant, cmd.ImportRoot));
  HX_RETURN_IF_ERROR(ctx.client.WaitForTask(taskId));
  PrintNotice("Import complete\n");
  return {};
}

constexpr CommandSpec importCommand = {
    "import",
    "Import",
    "Import Backup",
    true,
    cmdImport,
};

}  // namespace hx::cli
