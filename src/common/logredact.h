#pragma once

#include <string>

namespace hx::common {

// A reply body as diagnostics may show it: in a JSON body every member whose name holds
// "password" or ends in "key" (any case) has its value replaced by "******". Anything that
// is not JSON is returned unchanged.
std::string RedactForLog(const std::string& body);

}  // namespace hx::common
