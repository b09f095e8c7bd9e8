#pragma once

#include <string>

namespace hx::common {

// A reply body as diagnostics and errors may show it. A secret name holds "password" or ends
// in "key", its letters compared as the record reader matches member names (Unicode case
// folding, escapes decoded).
// - Valid JSON, as the reply reader takes it: every member with a secret name has its value,
//   whatever its type, replaced in place by "******"; every other byte stays as received.
// - Not valid, but starting like JSON (after white space, byte order marks and control
//   characters: an object, an array, a string, a number or a literal): shown up to and
//   including the first secret name found anywhere in it, quoted or not, and "******" in
//   place of the rest, since where a value ends cannot be told; whole when it has none.
// - Anything else (plain text, HTML) is returned unchanged.
std::string RedactForLog(const std::string& body);

}  // namespace hx::common
