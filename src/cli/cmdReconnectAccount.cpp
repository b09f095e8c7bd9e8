#include "cli/commands.h"

namespace hx::cli {

common::Status cmdReconnectAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec reconnectAccountCommand = {
    "reconnect_account",
    "Reconnect to account",
    "Reconnect to an existing account",
    false,
    cmdReconnectAccount,
};

}  // namespace hx::cli
