#include "cli/commands.h"

namespace hx::cli {

common::Status cmdShowAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec showAccountCommand = {
    "show_account",
    "Show account",
    "Show account details",
    false,
    cmdShowAccount,
};

}  // namespace hx::cli
