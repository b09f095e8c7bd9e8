/*
 * Implements the backup command: starts a backup and waits on the returned task; the notice is
 * printed only when waiting succeeds.
 */
#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(std::string taskId, ctx.client.Backup());
  HX_RETURN_IF_ERROR(ctx.client.WaitForTask(taskId));
  PrintNotice("Backup complete\n");
  return {};
}

constexpr CommandSpec backupCommand = {
    "backup",
    "Backup",
    "Backup",
    false,
    cmdBackup,
};

}  // namespace hx::cli
