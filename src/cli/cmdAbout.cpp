/*
 * Implements the about command: fetches the client information from the service and prints its
 * version, brand and Java version, each passed through RedactText. Arguments are ignored.
 */
#include "cli/commands.h"
#include "cli/output.h"
#include "common/logredact.h"

namespace hx::cli {

common::Status cmdAbout(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::ClientInfo info, ctx.client.GetClientInfo());
  // The service's texts, shown as every text it sends is.
  PrintOut(common::Sprintf("Version: %s\nBrand  : %s\nJava   : %s\n", common::RedactText(info.Version),
                           common::RedactText(info.BrandId), common::RedactText(info.Java.Version)));
  return {};
}

constexpr CommandSpec aboutCommand = {
    "about",
    "About client",
    "Display client information",
    false,
    cmdAbout,
};

}  // namespace hx::cli
