#include "cli/commands.h"

namespace hx::cli {

common::Status cmdAbout(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec aboutCommand = {
    "about",
    "About client",
    "Display client information",
    false,
    cmdAbout,
};

}  // namespace hx::cli
