#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hx::common {

// Text the client shows or logs but did not write itself (a reply body, a reason phrase, a
// task identifier, a string read from a reply, a transport error) passes through these, so
// that no secret it holds is shown. The client's own words are never passed.
//
// Held secrets: every secret of the run (a typed, read or generated password or key, the
// password of a URL) is registered as soon as the client has it. Wherever an outside text
// writes one, "******" takes its place, each character read in any of the forms a reply may
// use: as itself, a JSON escape ("\u00e9" in either case, a surrogate pair, "\/", the short
// escapes), "%XX" (a UTF-8 sequence of them for one character) or '+' for a space, an HTML
// character reference read as HTML reads one (every name of its list, the legacy ones also
// without ';', one name for two characters too; decimal or hexadecimal of any length, with or
// without ';'; 0x80 to 0x9F as windows-1252), or a backslash escape of the string literals of
// JavaScript, Python and Ruby ("\'", "\xHH", octal, "\u{...}", "\UXXXXXXXX", "\#"). These
// are layers: up to three, in any order, each reading what the one below wrote ("\u0026#34;"
// is '"'; a numeric reference so written up to 40 characters). The text is read once,
// whatever the secrets and the layers, in time linear in its length and memory bounded by
// the secrets. A secret shorter than kShortestHeldSecret bytes in UTF-8 (the answer rules count
// bytes too, so every account password, encryption key and tunnel password they accept is
// held) is not held: it would cut ordinary words and show where it stands; only the keyed rule
// below hides it (a create key of 2 or 3 bytes, a short URL password).
//
// Secret names: a name holds "password" or ends in "key", its letters compared as the record
// reader matches member names (Unicode case folding, escapes decoded).
//
// RedactText: after the first secret name used as a key, "******" takes the place of the
// rest. A name is a run of letters, marks, digits, '_', '-' and '.'; it is a key when quotes
// stand on both sides of it ("password", \"accountPassword\", &quot;key&quot;, “password”,
// «key», `key`), when ':' or '=' (or their full-width forms) follows it after nothing but
// quotes, backslashes, white space and format characters, or when it is the local name of an
// element, whatever its prefix and however it is closed (<password>, <ns:password>,
// <m:accountPassword type="text">: the mask starts right after the name, since attributes may
// hold the value). What stands between two quotes of a kind (straight,
// typographic and guillemets; single; backtick) is a name too, but a key only when such a
// separator follows: `a "password hint" S` stays whole, as prose that mentions a password.
std::string RedactText(std::string_view text);

// RedactForLog: a reply body, or text that stands in for one.
// - Valid JSON, as the reply reader takes it: "******" replaces, in place and whatever its
//   type, the value of every member whose name is a secret name. A string wholly a secret
//   name names the nearest object that holds it as a member's value or inside an array that
//   is a member's value: every other value of that object goes, before it and after it
//   ({"rejectedValue":S,"field":"accountPassword"},
//   {"loc":["body","password"],"msg":S,"input":S}); in an array, every value after it goes
//   (["key",S]). The first such member names its object; a value hidden names nothing. A
//   name or string that lost anything to the mask counts as a secret name, so that what is
//   shown never depends on what was hidden. Every string is cut by RedactText's rule within
//   its quotes, held secrets are masked in strings and a number or literal holding one goes
//   whole; values hidden one after another in an array show as one "******" (["key",S,S]
//   as ["key","******"]), so that the result is never much longer than the reply; it is valid
//   JSON and every other byte stays as received.
// - Not valid, but starting like JSON (after white space, byte order marks and control
//   characters: an object, an array, a string, a number or a literal): shown up to and
//   including the first secret name found anywhere in it, quoted or not, and "******" in
//   place of the rest, since where a value ends cannot be told; whole when it has none.
//   Held secrets before it are masked.
// - Anything else (plain text, HTML): as RedactText.
std::string RedactForLog(const std::string& body);

// In UTF-8 bytes: the shortest account password the answer rules accept.
constexpr size_t kShortestHeldSecret = 4;

// Holds a secret for the rest of the run. Thread-safe.
void RegisterSecret(std::string_view value);

// Drops every held secret (for tests).
void ForgetSecrets();

}  // namespace hx::common
