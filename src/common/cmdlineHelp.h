#pragma once

#include <string>
#include <vector>

#include "common/cmdline.h"

namespace hx::common {

struct HelpPageInput {
  std::string program;                // shown on the usage line
  const std::vector<Option>* options;  // the declared ones, "Application Options"
  const Option* help;                  // the built-in one, "Help Options"
  const std::vector<Command>* commands;  // sorted by name; empty for the launchers
  const Command* chosen;               // a command's own page, or nullptr
  int width;                           // columns to wrap descriptions to
};

// The help page without a final line end.
std::string HelpPage(const HelpPageInput& in);

// "-u, --url", or the one form the option has.
std::string OptionDisplayName(const Option& opt);

}  // namespace hx::common
