#include "cli/commands.h"

namespace hx::cli {

common::Status cmdCheckUpdate(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec checkUpdateCommand = {
    "check_update",
    "Check for updates",
    "Check for client updates",
    false,
    cmdCheckUpdate,
};

}  // namespace hx::cli
