#include <cstdio>

#include "cli/answers.h"
#include "cli/commands.h"
#include "common/logredact.h"

namespace hx::cli {
namespace {

// Asks only what the earlier answers make relevant; the password the service holds is never
// offered, so choosing "password" always takes a new one.
common::Result<common::RemoteTunnelInfo> askTunnel(const common::RemoteTunnelInfo& current,
                                                   const Responses& responses) {
  RemoteTunnelEnabled enabled;
  enabled.Enabled = current.Enabled;
  RemoteTunnelAccessType accessType;
  accessType.AccessType = current.AccessType;
  RemoteTunnelPassword password;

  HX_RETURN_IF_ERROR(AskStruct(enabled, responses));
  if (enabled.Enabled) {
    HX_RETURN_IF_ERROR(AskStruct(accessType, responses));
    if (accessType.AccessType == "password") {
      HX_RETURN_IF_ERROR(AskStruct(password, responses));
      common::RegisterSecret(password.Password);
    }
  }
  common::RemoteTunnelInfo wanted;
  wanted.Enabled = enabled.Enabled;
  wanted.AccessType = accessType.AccessType;
  wanted.Password = password.Password;
  return wanted;
}

}  // namespace

common::Status cmdRemoteTunnel(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::RemoteTunnelInfo current, ctx.client.GetRemoteTunnelInfo());
  HX_ASSIGN_OR_RETURN(common::RemoteTunnelInfo wanted, askTunnel(current, ctx.responses));
  // The answered word is kept for the confirmation: the request rewrites it to the service's own.
  const std::string answeredType = wanted.AccessType;
  HX_RETURN_IF_ERROR(ctx.client.SetRemoteTunnelInfo(wanted));
  if (wanted.Enabled) {
    std::fputs(common::Sprintf("Remote tunnel enabled with %s authentication\n", answeredType).c_str(), stdout);
  } else {
    std::fputs("Remote tunnel disabled\n", stdout);
  }
  return common::Status();
}

constexpr CommandSpec remoteTunnelCommand = {
    "remote_tunnel",
    "Configure remote tunnel",
    "Configure remote tunnel",
    false,
    cmdRemoteTunnel,
};

}  // namespace hx::cli
