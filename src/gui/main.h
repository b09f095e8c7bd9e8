#pragma once

#include <string>
#include <vector>

namespace hx::gui {

// args[0] is the first command-line word; it names the program and is never parsed.
void Main(const std::vector<std::string>& args);

}  // namespace hx::gui
