// The secret-name rules: which names are secret, and where a text uses one as a key.

#include <utf8proc.h>

#include <cstdint>

#include "common/logredactInternal.h"
#include "common/trimspace.h"

namespace hx::common::redact {
namespace {

// The character folded as the record reader folds member names, as far as secret names go:
// the ASCII letter it folds to, or 0 for any other character.
char foldedLetter(utf8proc_int32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
  utf8proc_int32_t f = utf8proc_tolower(utf8proc_toupper(cp));
  return f < 0x80 ? static_cast<char>(f) : '\0';
}

// The last eight characters read, folded, one byte each: enough to tell whether they end a
// secret name's letters.
class Tail {
 public:
  void Push(char c) { chars_ = chars_ << 8 | static_cast<unsigned char>(c); }
  bool EndsWithPassword() const { return chars_ == packed("password"); }
  bool EndsWithKey() const { return (chars_ & 0xFFFFFF) == packed("key"); }

 private:
  static constexpr uint64_t packed(std::string_view word) {
    uint64_t v = 0;
    for (char c : word) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }
  uint64_t chars_ = 0;
};

// Names are matched as the record reader matches them, so that no name it would read as a
// secret field is shown as an ordinary one. The name is the string content s[begin, end).
bool isSecretName(std::string_view s, size_t begin, size_t end) {
  Tail tail;
  bool password = false;
  for (size_t i = begin; i < end;) {
    CodePoint c = codePointAt(s, i);
    tail.Push(foldedLetter(c.cp));
    password = password || tail.EndsWithPassword();
    i = c.end;
  }
  return password || tail.EndsWithKey();
}

// 0, or the kind of quote a closing one must match: double (straight, typographic and
// guillemets), single (likewise) or backtick.
int quoteKind(utf8proc_int32_t cp) {
  switch (cp) {
    case '"': case 0xAB: case 0xBB: case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0xFF02:
      return 1;
    case '\'': case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2039: case 0x203A: case 0xFF07:
      return 2;
    case '`':
      return 3;
    default:
      return 0;
  }
}

bool isSeparator(utf8proc_int32_t cp) { return cp == ':' || cp == '=' || cp == 0xFF1A || cp == 0xFF1D; }

// Letters, marks, digits and the joiners of compound names (api_key, X-Api-Key, db.password).
bool isNameChar(utf8proc_int32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
           cp == '-' || cp == '.';
  }
  // utf8proc orders its categories letters (Lu..Lo), marks (Mn..Me), numbers (Nd..No).
  utf8proc_category_t category = utf8proc_category(cp);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_NO;
}

// What may stand between a name and the separator that makes it a key: quotes, backslashes,
// white space and invisible format characters (a zero-width space).
bool isKeyGap(utf8proc_int32_t cp) {
  return quoteKind(cp) != 0 || cp == '\\' || IsUnicodeWhiteSpace(static_cast<char32_t>(cp)) ||
         (cp >= 0x80 && utf8proc_category(cp) == UTF8PROC_CATEGORY_CF);
}

}  // namespace

// Just past the first secret name used as a key in the text, or npos. A name is a run of name
// characters, or what stands between two quotes of a kind; it is a key when it stands in
// quotes ("password", \"accountPassword\", &quot;key&quot;, “password”), when a separator
// follows it after nothing but gap characters, or when it is an element's local name
// (<password>, <ns:password>).
// Prose that merely mentions a password has none of these. When the text has none and
// wholeName is given, it tells whether the whole text is a secret name (see isSecretName), read
// in the same pass.
size_t firstKeyedNameEnd(std::string_view s, bool* wholeName) {
  Tail tail;
  size_t count = 0;                          // characters read
  size_t passwordEnd = npos;                 // count when the last "password" was read
  size_t keyEnd = npos;                      // count when the last "key" was read
  size_t runStart = npos;                    // count at the start of the current run of name characters
  bool runQuoted = false;                    // a quote stands right before that run
  bool runTag = false;                       // a '<' stands right before that run
  size_t spanStart[3] = {npos, npos, npos};  // count just past the last quote of each kind
  size_t pending = npos;                     // where a secret name ended that a separator would make a key
  bool lastWasQuote = false, lastWasOpen = false;
  bool entities = false;  // a character reference was read, which a name's reading does not decode
  for (size_t i = 0; i < s.size();) {
    CodePoint c = textCodePointAt(s, i);
    entities = entities || (s[i] == '&' && c.end > i + 1);
    bool nameChar = isNameChar(c.cp);
    int quote = quoteKind(c.cp);
    bool prefixEnds = false;  // a run after '<' ends at ':': the element's name follows
    if (runStart != npos && !nameChar) {
      bool secret = (passwordEnd != npos && passwordEnd >= runStart + 8) || keyEnd == count;
      if (secret && runQuoted && quote != 0) return i;
      bool tagEnds = c.cp == '>' || c.cp == '/' || IsUnicodeWhiteSpace(static_cast<char32_t>(c.cp));
      if (secret && runTag && tagEnds) return i;
      if (secret && pending == npos) pending = i;
      prefixEnds = runTag && c.cp == ':';
      runStart = npos;
    }
    if (quote != 0) {
      size_t& start = spanStart[quote - 1];
      bool secret = start != npos && ((passwordEnd != npos && passwordEnd >= start + 8) ||
                                      (keyEnd == count && keyEnd >= start + 3));
      if (secret && pending == npos) pending = i;
      start = count + 1;
    } else if (isSeparator(c.cp)) {
      if (pending != npos) return pending;
    } else if (!isKeyGap(c.cp)) {
      pending = npos;
    }
    if (nameChar && runStart == npos) {
      runStart = count;
      runQuoted = lastWasQuote;
      runTag = lastWasOpen;
    }
    tail.Push(foldedLetter(c.cp));
    ++count;
    if (tail.EndsWithPassword()) passwordEnd = count;
    if (tail.EndsWithKey()) keyEnd = count;
    lastWasQuote = quote != 0;
    lastWasOpen = c.cp == '<' || prefixEnds;
    i = c.end;
  }
  if (wholeName != nullptr) {
    *wholeName = entities ? isSecretName(s, 0, s.size()) : passwordEnd != npos || keyEnd == count;
  }
  return npos;
}

// Just past the first secret name anywhere in the text, or npos. Where a name begins cannot
// be told in broken text, so every "password" and every "key" counts.
size_t firstSecretNameEnd(std::string_view s) {
  Tail tail;
  for (size_t i = 0; i < s.size();) {
    CodePoint c = codePointAt(s, i);
    tail.Push(foldedLetter(c.cp));
    if (tail.EndsWithPassword() || tail.EndsWithKey()) return c.end;
    i = c.end;
  }
  return npos;
}

}  // namespace hx::common::redact
