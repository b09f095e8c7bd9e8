/*
 * Implements show_remote_tunnel: reads the tunnel settings and prints the access type in use when
 * the tunnel is enabled, or only that it is disabled otherwise.
 */
#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdShowRemoteTunnel(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::RemoteTunnelInfo info, ctx.client.GetRemoteTunnelInfo());
  // The password is never shown.
  PrintOut(info.Enabled
               ? common::Sprintf("Remote tunnel enabled with %s authentication\n", info.AccessType)
               : std::string("Remote tunnel disabled\n"));
  return {};
}

constexpr CommandSpec showRemoteTunnelCommand = {
    "show_remote_tunnel",
    "Show remote tunnel",
    "Show remote tunnel configuration",
    false,
    cmdShowRemoteTunnel,
};

}  // namespace hx::cli
