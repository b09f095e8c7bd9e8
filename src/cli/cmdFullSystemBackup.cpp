#include "cli/commands.h"

namespace hx::cli {

common::Status cmdFullSystemBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec fullSystemBackupCommand = {
    "full_system_backup",
    "Configure Full System Backup",
    "Configure Full System Backup",
    false,
    cmdFullSystemBackup,
};

}  // namespace hx::cli
