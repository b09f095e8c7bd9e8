#pragma once

#include <string>

namespace hx::common {

// A reply body as diagnostics may show it: in a body that begins as JSON, valid or not, every
// member whose name holds "password" or ends in "key" (any case) has its value, whatever its
// type, replaced in place by "******"; every other byte stays as received. In broken JSON a
// secret string ends at its closing quote, and any other secret value takes the rest of the
// body with it. Text that does not begin as JSON (plain text, HTML) is returned unchanged.
std::string RedactForLog(const std::string& body);

}  // namespace hx::common
