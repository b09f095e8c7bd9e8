#include "cli/commands.h"

namespace hx::cli {

common::Status cmdShowRemoteTunnel(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec showRemoteTunnelCommand = {
    "show_remote_tunnel",
    "Show remote tunnel",
    "Show remote tunnel configuration",
    false,
    cmdShowRemoteTunnel,
};

}  // namespace hx::cli
