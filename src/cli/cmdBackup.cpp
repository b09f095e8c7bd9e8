#include "cli/commands.h"

namespace hx::cli {

common::Status cmdBackup(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec backupCommand = {
    "backup",
    "Backup",
    "Backup",
    false,
    cmdBackup,
};

}  // namespace hx::cli
