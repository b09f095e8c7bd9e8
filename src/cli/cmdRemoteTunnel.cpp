#include "cli/commands.h"

namespace hx::cli {

common::Status cmdRemoteTunnel(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec remoteTunnelCommand = {
    "remote_tunnel",
    "Configure remote tunnel",
    "Configure remote tunnel",
    false,
    cmdRemoteTunnel,
};

}  // namespace hx::cli
