#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdAbout(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  HX_ASSIGN_OR_RETURN(common::ClientInfo info, ctx.client.GetClientInfo());
  PrintOut(common::Sprintf("Version: %s\nBrand  : %s\nJava   : %s\n", info.Version, info.BrandId,
                           info.Java.Version));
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
