/*
 * Implements show_full_system_backup: reads the service's Full System Backup model and prints
 * whether its user setting is enabled. A failed read returns the error and prints nothing.
 */
#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdShowFullSystemBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::FullSystemBackupModel model, ctx.client.GetFullSystemBackup());
  PrintOut(model.UserModel.Enabled ? "Full system backup is enabled\n"
                                   : "Full system backup is disabled\n");
  return {};
}

constexpr CommandSpec showFullSystemBackupCommand = {
    "show_full_system_backup",
    "Show full system backup info",
    "Show full system backup info",
    false,
    cmdShowFullSystemBackup,
};

}  // namespace hx::cli
