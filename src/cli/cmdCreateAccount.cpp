#include "cli/commands.h"

namespace hx::cli {

common::Status cmdCreateAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec createAccountCommand = {
    "create_account",
    "Create account",
    "Create new account",
    false,
    cmdCreateAccount,
};

}  // namespace hx::cli
