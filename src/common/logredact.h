#pragma once

#include <string>

namespace hx::common {

// A reply body as diagnostics may show it: in a JSON body every member whose name holds
// "password" or ends in "key" (any case) has its value, whatever its type, replaced in place
// by "******"; every other byte stays as received. Anything that is not JSON is returned
// unchanged.
std::string RedactForLog(const std::string& body);

}  // namespace hx::common
