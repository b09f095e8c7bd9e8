#include <cstdio>

#include "cli/answers.h"
#include "cli/commands.h"

namespace hx::cli {

common::Status cmdFullSystemBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::FullSystemBackupModel current, ctx.client.GetFullSystemBackup());

  FullSystemBackupEnabled answer;
  // The current setting is the question's default.
  answer.Enabled = current.UserModel.Enabled;
  HX_RETURN_IF_ERROR(AskStruct(answer, ctx.responses));

  // Sent even when unchanged: the service's copy then matches what was confirmed.
  common::FullSystemBackupModel wanted;
  wanted.UserModel.Enabled = answer.Enabled;
  HX_RETURN_IF_ERROR(ctx.client.SetFullSystemBackup(wanted));
  std::fputs(answer.Enabled ? "Full System Backup enabled\n" : "Full System Backup disabled\n", stdout);
  return common::Status();
}

constexpr CommandSpec fullSystemBackupCommand = {
    "full_system_backup",
    "Configure Full System Backup",
    "Configure Full System Backup",
    false,
    cmdFullSystemBackup,
};

}  // namespace hx::cli
