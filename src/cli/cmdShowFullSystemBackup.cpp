#include "cli/commands.h"

namespace hx::cli {

common::Status cmdShowFullSystemBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec showFullSystemBackupCommand = {
    "show_full_system_backup",
    "Show full system backup info",
    "Show full system backup info",
    false,
    cmdShowFullSystemBackup,
};

}  // namespace hx::cli
