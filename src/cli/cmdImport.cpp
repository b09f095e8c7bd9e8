#include "cli/commands.h"

namespace hx::cli {

common::Status cmdImport(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec importCommand = {
    "import",
    "Import",
    "Import Backup",
    true,
    cmdImport,
};

}  // namespace hx::cli
