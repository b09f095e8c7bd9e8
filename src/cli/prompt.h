#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "common/error.h"
#include "common/rfc3339.h"

namespace hx::cli {

// Accepts a text (null error) or tells the user why not. An empty function accepts everything.
using Validator = std::function<common::Error(const std::string&)>;

inline constexpr int kMaxSecretBytes = 512;

// Each prompt writes its prompt line on the console, reads and asks again until an answer is
// acceptable, and returns it or the input error that stopped it.

// An empty default means none.
common::Result<std::string> promptString(const std::string& prompt, const Validator& validator,
                                         const std::string& def, Console& c = StdConsole());
common::Result<std::string> promptPassword(const std::string& prompt, bool confirm,
                                           const Validator& validator, Console& c = StdConsole());
// An unset default means none.
common::Result<common::Timestamp> promptTime(const std::string& prompt,
                                             const common::Timestamp& def,
                                             Console& c = StdConsole());
common::Result<bool> promptBool(const std::string& prompt, bool def, Console& c = StdConsole());
// An empty default means none.
common::Result<std::string> promptEnum(const std::string& prompt,
                                       const std::vector<std::string>& values,
                                       const std::string& def, Console& c = StdConsole());

// Reads a secret without echo (raw mode when the input is a terminal), up to CR or LF.
common::Result<std::string> readSecret(Console& c = StdConsole());

// The values joined by ", ".
std::string joinValues(const std::vector<std::string>& values);

}  // namespace hx::cli
