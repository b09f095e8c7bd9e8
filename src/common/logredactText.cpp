// The text masker, and the choice between it and the JSON masker.

#include <utf8proc.h>

#include <cstring>

#include "common/jsonrecord.h"
#include "common/logredact.h"
#include "common/logredactInternal.h"
#include "common/trimspace.h"
#include "common/utf8.h"

namespace hx::common {
namespace redact {

// s shown: every secret range masked, and everything from cut on (npos: nothing) as one mask;
// a secret that reaches past cut moves the cut to its start.
void appendShown(std::string& out, std::string_view s, const std::vector<Range>& secrets, size_t cut) {
  size_t limit = cut == npos ? s.size() : cut, pos = 0;
  for (const Range& r : secrets) {
    if (r.begin >= limit) break;
    if (r.end > limit) {
      limit = r.begin;
      cut = r.begin;
      break;
    }
    out.append(s, pos, r.begin - pos);
    out += kMask;
    pos = r.end;
  }
  if (limit > pos) out.append(s, pos, limit - pos);
  if (cut != npos) out += kMask;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Past white space, byte order marks and control characters at the start of the text.
size_t firstSignificant(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 3;
      continue;
    }
    size_t n = Utf8SequenceLength(s, i);
    if (n == 0) break;
    utf8proc_int32_t cp = decodeAt(s, i, n);
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (!control && !IsUnicodeWhiteSpace(static_cast<char32_t>(cp))) break;
    i += n;
  }
  return i;
}

// The text opens with a JSON token, after what a reader or a broken sender may put first.
bool startsLikeJson(const std::string& s) {
  size_t i = firstSignificant(s);
  if (i == s.size()) return false;
  char c = s[i];
  if (c == '{' || c == '[' || c == '"' || isDigit(c)) return true;
  if (c == '-') return i + 1 < s.size() && isDigit(s[i + 1]);
  for (const char* word : {"true", "false", "null"}) {
    if (s.compare(i, std::strlen(word), word) == 0) return true;
  }
  return false;
}

// The text with held secrets masked and everything from cut on (npos: nothing) as one mask.
std::string shownText(std::string_view s, size_t cut) {
  SecretFinder finder;
  const std::vector<Range>& secrets = finder.Find(s, false);
  if (secrets.empty() && cut == npos) return std::string(s);
  // Room for every mask at once: one is at most 1.5 times what it hides (a held secret is 4
  // bytes at least), and the cut adds one.
  std::string out;
  out.reserve(s.size() + s.size() / 2 + kSlack);
  appendShown(out, s, secrets, cut);
  return out;
}

}  // namespace
}  // namespace redact

std::string RedactForLog(const std::string& body) {
  using namespace redact;
  if (json::Check(body, json::Trailing::WhiteSpaceOnly).ok()) return MaskJson(body);
  if (startsLikeJson(body)) return shownText(body, firstSecretNameEnd(body));
  return RedactText(body);
}

std::string RedactText(std::string_view text) {
  return redact::shownText(text, redact::firstKeyedNameEnd(text));
}

}  // namespace hx::common
