/*
 * Implements show_account: fetches the account information and prints the servers, the group and
 * the name, each service text passed through RedactText. The mirror and slave lines appear only
 * when the service reports them.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "common/logredact.h"

namespace hx::cli {

namespace {

// Joins the redacted names with ", ": for {"a","b"} the result is RedactText("a"), then ", ", then
// RedactText("b"). An empty list gives an empty string.
std::string joinServers(const std::vector<std::string>& servers) {
  std::string joined;
  for (size_t i = 0; i < servers.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += common::RedactText(servers[i]);
  }
  return joined;
}

}  // namespace

common::Status cmdShowAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::AccountInfo info, ctx.client.GetAccountInfo());
  // The service's texts, shown as every text it sends is.
  using common::RedactText;
  std::string text = common::Sprintf("Account server: %s\nStorage server: %s\n",
                                     RedactText(info.AccountServer), RedactText(info.StorageServer));
  // An empty mirror name leaves out the whole line, label included.
  if (!info.MirrorServer.empty()) {
    text += common::Sprintf("Mirror server : %s\n", RedactText(info.MirrorServer));
  }
  if (!info.SlaveServers.empty()) {
    text += common::Sprintf("Slave servers : %s\n", joinServers(info.SlaveServers));
  }
  text += common::Sprintf("Group         : %s\nName          : %s\n", RedactText(info.Group),
                          RedactText(info.Name));
  PrintOut(text);
  return {};
}

constexpr CommandSpec showAccountCommand = {
    "show_account",
    "Show account",
    "Show account details",
    false,
    cmdShowAccount,
};

}  // namespace hx::cli
