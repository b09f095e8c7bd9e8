#pragma once

#include <string>
#include <string_view>

namespace hx::common {

// Text the client shows or logs but did not write itself (a reply body, a reason phrase, a
// task identifier, a string read from a reply) passes through these, so that no secret it
// holds is shown. A secret name holds "password" or ends in "key", its letters compared as the
// record reader matches member names (Unicode case folding, escapes decoded).
//
// RedactText: a secret name used as a key, that is standing in quotes ("password",
// \"accountPassword\", 'key') or followed by ':' or '=' after nothing but quotes, backslashes
// and white space, is shown and "******" takes the place of everything after it. A name is a
// run of letters, marks, digits, '_', '-' and '.', or what stands between two like quotes.
// Prose that merely mentions a password stays whole.
std::string RedactText(std::string_view text);

// RedactForLog: a reply body, or text that stands in for one.
// - Valid JSON, as the reply reader takes it: every member with a secret name has its value,
//   whatever its type, replaced in place by "******", and every other string (member names
//   included) is cut by RedactText's rule within its quotes; the result is valid JSON and
//   every other byte stays as received.
// - Not valid, but starting like JSON (after white space, byte order marks and control
//   characters: an object, an array, a string, a number or a literal): shown up to and
//   including the first secret name found anywhere in it, quoted or not, and "******" in
//   place of the rest, since where a value ends cannot be told; whole when it has none.
// - Anything else (plain text, HTML): as RedactText.
std::string RedactForLog(const std::string& body);

}  // namespace hx::common
