/*
 * Implements check_update: starts an update check and waits on its task. Any error from starting
 * or waiting is returned in place of the notice.
 */
#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdCheckUpdate(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(std::string taskId, ctx.client.UpdateCheck());
  HX_RETURN_IF_ERROR(ctx.client.WaitForTask(taskId));
  PrintNotice("Update check initiated\n");
  return {};
}

constexpr CommandSpec checkUpdateCommand = {
    "check_update",
    "Check for updates",
    "Check for client updates",
    false,
    cmdCheckUpdate,
};

}  // namespace hx::cli
