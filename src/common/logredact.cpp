#include "common/logredact.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/htmlEntities.h"
#include "common/jsonrecord.h"
#include "common/secretAutomaton.h"
#include "common/trimspace.h"
#include "common/utf8.h"

namespace hx::common {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at s[i], or -1.
int escapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// What a one-letter escape stands for; '"', '\\' and '/' stand for themselves.
char unescaped(char c) {
  static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
  size_t k = letters.find(c);
  return k == std::string::npos ? c : chars[k];
}

utf8proc_int32_t decodeAt(std::string_view s, size_t i, size_t n) {
  utf8proc_int32_t cp = 0xFFFD;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(n),
                   &cp);
  return cp;
}

struct CodePoint {
  utf8proc_int32_t cp;
  size_t end;
};

// The character at s[i] as a JSON string reads it, wherever it stands: an escape decoded, a
// lone surrogate or an invalid UTF-8 byte as U+FFFD.
CodePoint codePointAt(std::string_view s, size_t i) {
  if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0x80) {
    int unit = escapedUnit(s, i);
    if (unit < 0) return {static_cast<unsigned char>(unescaped(s[i + 1])), i + 2};
    int low = escapedUnit(s, i + 6);
    if (isHigh(unit) && low >= 0xDC00 && low <= 0xDFFF) {
      return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), i + 12};
    }
    return {isSurrogate(unit) ? 0xFFFD : unit, i + 6};
  }
  auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) return {byte, i + 1};
  size_t n = Utf8SequenceLength(s, i);
  if (n == 0) return {0xFFFD, i + 1};
  return {decodeAt(s, i, n), i + n};
}

// The character at s[i] as the keyed rule reads outside text: as codePointAt, an HTML
// character reference decoded too. Of a reference that stands for two characters the second
// is a mark, a variation selector, a space or the 'j' of "fj", none of which changes what a
// name spells or where it ends, so the first stands for both.
CodePoint textCodePointAt(std::string_view s, size_t i) {
  if (s[i] == '&') {
    HtmlReference r = ReadHtmlReference(s, i);
    if (r.end != 0) return {static_cast<utf8proc_int32_t>(r.first), r.end};
  }
  return codePointAt(s, i);
}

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

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kMask = "******";
constexpr size_t kSlack = 4096;

// Just past the first secret name used as a key in the text, or npos. A name is a run of name
// characters, or what stands between two quotes of a kind; it is a key when it stands in
// quotes ("password", \"accountPassword\", &quot;key&quot;, “password”), when a separator
// follows it after nothing but gap characters, or when it is an element's local name
// (<password>, <ns:password>).
// Prose that merely mentions a password has none of these. When the text has none and
// wholeName is given, it tells whether the whole text is a secret name (see isSecretName), read
// in the same pass.
size_t firstKeyedNameEnd(std::string_view s, bool* wholeName = nullptr) {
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

// The secrets of the run, each as the code points it was given.
struct SecretSet {
  std::vector<std::u32string> values;
  SecretAutomaton automaton;
  std::bitset<128> firstAscii;  // the ASCII characters some secret starts with
  bool firstOther = false;      // some secret starts with another character
};

std::mutex registryMutex;

std::shared_ptr<const SecretSet>& registry() {
  static auto* held = new std::shared_ptr<const SecretSet>(std::make_shared<SecretSet>());
  return *held;
}

std::shared_ptr<const SecretSet> heldSecrets() {
  std::lock_guard<std::mutex> lock(registryMutex);
  return registry();
}

// "\"" "\\" "\/" "\b" "\f" "\n" "\r" "\t" or "\uXXXX" (a pair as one character) at s[i]; a
// negative cp for anything else.
CodePoint jsonEscapeAt(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return {-1, 0};
  if (s[i + 1] == 'u') {
    if (escapedUnit(s, i) < 0) return {-1, 0};
    return codePointAt(s, i);
  }
  if (std::strchr("\"\\/bfnrt", s[i + 1]) == nullptr || s[i + 1] == '\0') return {-1, 0};
  return {static_cast<unsigned char>(unescaped(s[i + 1])), i + 2};
}

int percentByte(std::string_view s, size_t i) {
  if (i + 3 > s.size() || s[i] != '%') return -1;
  int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The character "%XX" at s[i] stands for, a UTF-8 sequence of them as one; a negative cp when
// none.
CodePoint percentAt(std::string_view s, size_t i) {
  int lead = percentByte(s, i);
  if (lead < 0) return {-1, 0};
  if (lead < 0x80) return {lead, i + 3};
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0) return {-1, 0};
  char bytes[4];
  for (size_t k = 0; k < n; ++k) {
    int b = percentByte(s, i + 3 * k);
    if (b < 0) return {-1, 0};
    bytes[k] = static_cast<char>(b);
  }
  std::string_view seq(bytes, n);
  if (Utf8SequenceLength(seq, 0) != n) return {-1, 0};
  return {decodeAt(seq, 0, n), i + 3 * n};
}

// One character as a text may write it, from the byte where the reading starts to end; an
// HTML reference may stand for two (second is then not negative).
struct Reading {
  utf8proc_int32_t cp, second;
  size_t end;
};

Reading reading(CodePoint c) { return {c.cp, -1, c.end}; }

// Every character the text may write at s[i]: as itself, and as what an escape, a percent
// form, a '+' or a character reference starting there stands for. Inside a valid JSON string
// a backslash only ever starts an escape.
int readingsAt(std::string_view s, size_t i, bool inString, Reading out[2]) {
  int n = 0;
  switch (s[i]) {
    case '\\': {
      CodePoint e = jsonEscapeAt(s, i);
      if (e.cp >= 0) out[n++] = reading(e);
      if (inString) return n;
      break;
    }
    case '%': {
      CodePoint p = percentAt(s, i);
      if (p.cp >= 0) out[n++] = reading(p);
      break;
    }
    case '+':
      out[n++] = {' ', -1, i + 1};
      break;
    case '&': {
      HtmlReference r = ReadHtmlReference(s, i);
      if (r.end != 0) {
        out[n++] = {static_cast<utf8proc_int32_t>(r.first),
                    r.second == 0 ? -1 : static_cast<utf8proc_int32_t>(r.second), r.end};
      }
      break;
    }
    default:
      break;
  }
  auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    out[n++] = {byte, -1, i + 1};
  } else {
    size_t len = Utf8SequenceLength(s, i);
    out[n++] = len == 0 ? Reading{0xFFFD, -1, i + 1} : Reading{decodeAt(s, i, len), -1, i + len};
  }
  return n;
}

bool startsAnEncoding(unsigned char c) { return c == '\\' || c == '%' || c == '+' || c == '&'; }

struct Range {
  size_t begin, end;
};

// Finds where a text writes a held secret, each character in any of the forms readingsAt
// knows, in one pass over the text. The forms make the text a set of readings that part at an
// encoded character and meet again after it; each reading that has begun a secret is a track,
// the automaton's state and where its characters begin, waiting at the byte where its next
// character starts. Tracks in the same state at the same byte are one, and the automaton
// steps each in constant time (amortized), so a text read only one way (no encodings in it)
// costs one step a character whatever the secrets' length or shape.
class SecretFinder {
 public:
  SecretFinder() : set_(heldSecrets()) {}

  // The ranges of s that write a secret, in order, overlapping and touching ones joined.
  const std::vector<Range>& Find(std::string_view s, bool inString) {
    found_.clear();
    if (set_->values.empty()) return found_;
    size_t escapeEnd = 0;  // inside a string, a match never starts within an escape
    for (size_t i = 0; i < s.size(); ++i) {
      auto byte = static_cast<unsigned char>(s[i]);
      if (i < escapeEnd) continue;
      if (inString && byte == '\\') {
        CodePoint e = jsonEscapeAt(s, i);
        escapeEnd = e.cp >= 0 ? e.end : i + 2;
      }
      // Nothing under way, and no secret starts here in any form.
      bool starts = byte < 0x80 ? startsAnEncoding(byte) || set_->firstAscii[byte] : set_->firstOther;
      if (used_ == 0 && !starts) continue;
      takeWaiting(i);
      if (here_.empty() && !starts) continue;
      Reading readings[2];
      int n = readingsAt(s, i, inString, readings);
      for (Track& t : here_) {
        // A copy only for a second reading that goes on too, so that a track is not copied
        // at every encoded character it does not continue through.
        int last = n - 1;
        while (last > 0 && !goesOn(t.state, readings[last])) --last;
        for (int k = 0; k <= last; ++k) {
          if (k == last) {
            step(t, readings[k], i);
          } else if (goesOn(t.state, readings[k])) {
            Track copied = copy(t);
            step(copied, readings[k], i);
          }
        }
      }
      // A secret may begin here too. A track already here reads on through the same
      // readings, and its state holds every secret that begins here, so only a byte no track
      // waits at starts one.
      if (here_.empty()) {
        for (int k = 0; k < n; ++k) {
          Track fresh{SecretAutomaton::kStart, spare()};
          step(fresh, readings[k], i);
        }
      }
      here_.clear();
    }
    for (size_t k = 0; k < used_; ++k) {
      for (Track& t : slots_[k].tracks) drop(t);
      slots_[k].tracks.clear();
    }
    used_ = 0;
    std::sort(found_.begin(), found_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const Range& r : found_) {
      if (kept > 0 && r.begin <= found_[kept - 1].end) {
        found_[kept - 1].end = std::max(found_[kept - 1].end, r.end);
      } else {
        found_[kept++] = r;
      }
    }
    found_.resize(kept);
    return found_;
  }

 private:
  struct Track {
    uint32_t state;
    // Where each character read begins; the last Depth(state) are the state's.
    std::vector<size_t> starts;
  };
  struct Slot {
    size_t at;
    std::vector<Track> tracks;
  };

  const SecretAutomaton& automaton() const { return set_->automaton; }

  std::vector<size_t> spare() {
    if (spare_.empty()) return {};
    std::vector<size_t> v = std::move(spare_.back());
    spare_.pop_back();
    v.clear();
    return v;
  }

  void drop(Track& t) {
    if (t.starts.capacity() != 0) spare_.push_back(std::move(t.starts));
  }

  Track copy(const Track& t) {
    Track c{t.state, spare()};
    c.starts.assign(t.starts.end() - automaton().Depth(t.state), t.starts.end());
    return c;
  }

  // The tracks waiting at byte i, moved to here_ (which is empty).
  void takeWaiting(size_t i) {
    for (size_t k = 0; k < used_; ++k) {
      if (slots_[k].at != i) continue;
      std::swap(here_, slots_[k].tracks);
      std::swap(slots_[k], slots_[--used_]);
      return;
    }
  }

  // Reads one character of the track that begins at byte begin; a reading ending at end
  // holds it.
  void advance(Track& t, utf8proc_int32_t cp, size_t begin, size_t end) {
    uint32_t next = automaton().Next(t.state, static_cast<char32_t>(cp));
    t.state = next;
    if (next == SecretAutomaton::kStart) {
      t.starts.clear();
      return;
    }
    t.starts.push_back(begin);
    uint32_t length = automaton().Found(next);
    if (length != 0) found_.push_back({t.starts[t.starts.size() - length], end});
    // What no state can reach back to goes, now and then, so that a track costs its depth.
    size_t depth = automaton().Depth(next);
    if (t.starts.size() >= 2 * depth + 64) t.starts.erase(t.starts.begin(), t.starts.end() - depth);
  }

  // Whether reading r in state finds a secret or leaves a secret begun.
  bool goesOn(uint32_t state, const Reading& r) const {
    uint32_t first = automaton().Next(state, static_cast<char32_t>(r.cp));
    if (r.second < 0) return first != SecretAutomaton::kStart;
    return automaton().Found(first) != 0 ||
           automaton().Next(first, static_cast<char32_t>(r.second)) != SecretAutomaton::kStart;
  }

  void step(Track& t, const Reading& r, size_t begin) {
    advance(t, r.cp, begin, r.end);
    if (r.second >= 0) advance(t, r.second, begin, r.end);
    if (t.state == SecretAutomaton::kStart) {
      drop(t);
    } else {
      wait(std::move(t), r.end);
    }
  }

  // Holds the track until its next character; one in the same state already waiting there
  // takes the earlier start of each character, so that a range covers both readings.
  void wait(Track&& t, size_t at) {
    Slot* slot = nullptr;
    for (size_t k = 0; k < used_ && slot == nullptr; ++k) {
      if (slots_[k].at == at) slot = &slots_[k];
    }
    if (slot == nullptr) {
      if (used_ == slots_.size()) slots_.emplace_back();
      slot = &slots_[used_++];
      slot->at = at;
    }
    for (Track& other : slot->tracks) {
      if (other.state != t.state) continue;
      size_t depth = automaton().Depth(t.state);
      auto mine = t.starts.end() - static_cast<std::ptrdiff_t>(depth);
      auto theirs = other.starts.end() - static_cast<std::ptrdiff_t>(depth);
      for (size_t k = 0; k < depth; ++k) theirs[k] = std::min(theirs[k], mine[k]);
      drop(t);
      return;
    }
    slot->tracks.push_back(std::move(t));
  }

  std::shared_ptr<const SecretSet> set_;
  // slots_[0, used_) hold tracks, few at a time (a reading spans one character); the rest
  // keep their room for later.
  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::vector<Track> here_;
  std::vector<std::vector<size_t>> spare_;
  std::vector<Range> found_;
};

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

// Index just past the string that opens at s[i].
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Index just past the value that starts at s[i] in valid JSON; a loop, not recursion.
size_t valueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] != '{' && s[i] != '[') {  // number, true, false, null
    while (i < s.size() && !isJsonSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
  }
  size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i);
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      break;
    }
  }
  return i;
}

// Copies valid JSON as shown: strings cut after their first keyed secret name and held
// secrets masked in them; "******" for the value of a member whose name is a secret name or
// lost something to the mask; for every value after a naming string (wholly a secret name, or
// one that lost something) in its array; and for every value but the naming one of the
// nearest object that holds a naming string as a member's value or inside an array that is a
// member's value. Every other byte as received; the copy is valid JSON.
//
// What an object shows is known only once its naming member has been read, and the values
// before it have been copied by then. The first pass records each object that learns it too
// late; a second pass over the same bytes, knowing them, copies the reply again. Only such
// replies take two passes, and the second reads each string's verdict from the first rather
// than scanning it again, unless the mask changed it. What is kept is a few bits per byte of
// the reply, by where each value starts: no tree.
class JsonMasker {
 public:
  explicit JsonMasker(std::string_view s) : s_(s) {}

  std::string Run() {
    recheck_.assign(s_.size(), true);
    named_.assign(s_.size(), false);
    pass();
    if (lateObject_.empty()) return std::move(out_);
    copied_ = 0;
    frames_.clear();
    expectName_ = hideNext_ = discard_ = false;
    secondPass_ = true;
    pass();
    return std::move(out_);
  }

 private:
  struct Frame {
    bool object;
    size_t start;              // where it opens
    bool hiding = false;       // an array: a naming string stood before, every later value goes
    bool memberValue = false;  // an array that is a member's value
    size_t naming = npos;      // an object: where its naming member's value starts
    size_t firstShown = npos;  // an object: where the first value it shows starts
    bool late = false;         // an object the first pass found named late
  };

  void pass() {
    // A reply may be tens of megabytes: one buffer, with room for an error's head in front
    // and a few values masked, rather than a copy each time it grows.
    out_.reserve(s_.size() + kSlack);
    for (size_t i = 0; i < s_.size();) {
      char c = s_[i];
      if (isJsonSpace(c) || c == ':') {
        ++i;
      } else if (c == ',') {
        expectName_ = !frames_.empty() && frames_.back().object;
        ++i;
      } else if (c == '}' || c == ']') {
        frames_.pop_back();
        ++i;
      } else if (c == '"' && expectName_) {
        expectName_ = false;
        size_t end = stringEnd(s_, i);
        hideNext_ = copyString(i, end);
        i = end;
      } else {
        i = value(i);
      }
    }
    if (!discard_) out_.append(s_, copied_);
  }

  // Index just past the value at s[i], copied as shown.
  size_t value(size_t i) {
    bool hide = hideNext_;
    hideNext_ = false;
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.object) {
        bool other = parent.naming != npos ? parent.naming != i : parent.late && !namingValue_[i];
        hide = hide || other;
        if (!hide && parent.firstShown == npos) parent.firstShown = i;
      } else {
        hide = hide || parent.hiding;
      }
    }
    if (hide) return replace(i, valueEnd(s_, i));
    char c = s_[i];
    if (c == '{' || c == '[') {
      Frame f{c == '{', i};
      f.memberValue = !frames_.empty() && frames_.back().object;
      f.late = secondPass_ && lateObject_[i];
      frames_.push_back(f);
      expectName_ = c == '{';
      return i + 1;
    }
    size_t end = valueEnd(s_, i);
    if (c == '"') {
      if (copyString(i, end)) named(i);
      return end;
    }
    // A number or a literal: shown whole or not at all.
    if (secondPass_ && !recheck_[i]) return end;
    if (!finder_.Find(s_.substr(i, end - i), false).empty()) return replace(i, end);
    recheck_[i] = false;
    return end;
  }

  // The string value at s[i] is a naming one.
  void named(size_t i) {
    if (frames_.empty()) return;
    Frame& parent = frames_.back();
    if (parent.object) {
      nameObject(parent, i);
      return;
    }
    parent.hiding = true;
    if (parent.memberValue) nameObject(frames_[frames_.size() - 2], parent.start);
  }

  void nameObject(Frame& object, size_t namingValue) {
    if (object.naming != npos) return;
    object.naming = namingValue;
    // Values before it were shown: the pass that follows hides them. This one no longer needs
    // its copy.
    if (object.firstShown == npos || object.firstShown >= namingValue || secondPass_) return;
    if (lateObject_.empty()) {
      lateObject_.assign(s_.size(), false);
      namingValue_.assign(s_.size(), false);
    }
    lateObject_[object.start] = true;
    namingValue_[namingValue] = true;
    discard_ = true;
    out_ = std::string();
  }

  size_t replace(size_t begin, size_t end) {
    if (discard_) return end;
    out_.append(s_, copied_, begin - copied_);
    out_ += "\"******\"";
    copied_ = end;
    return end;
  }

  // Copies the string s[begin, end) as shown; whether anything in it was masked or it is
  // wholly a secret name.
  bool copyString(size_t begin, size_t end) {
    if (secondPass_ && !recheck_[begin]) return named_[begin];
    std::string_view content = s_.substr(begin + 1, end - begin - 2);
    const std::vector<Range>& secrets = finder_.Find(content, true);
    bool secretName = false;
    size_t cut = firstKeyedNameEnd(content, &secretName);
    if (secrets.empty() && cut == npos) {
      recheck_[begin] = false;
      named_[begin] = secretName;
      return secretName;
    }
    if (discard_) return true;
    out_.append(s_, copied_, begin + 1 - copied_);
    appendShown(out_, content, secrets, cut);
    out_ += '"';
    copied_ = end;
    return true;
  }

  std::string_view s_;
  std::string out_;
  size_t copied_ = 0;
  std::vector<Frame> frames_;
  bool expectName_ = false;
  bool hideNext_ = false;
  bool discard_ = false;  // a second pass follows: this one copies nothing
  bool secondPass_ = false;
  // The first pass's verdicts by where a string, number or literal starts: the second pass
  // must read it again (the mask changed it, or the first pass never read it); it is wholly a
  // secret name.
  std::vector<bool> recheck_, named_;
  // Objects named late, by where they start, and their naming values: empty when none is.
  std::vector<bool> lateObject_, namingValue_;
  SecretFinder finder_;
};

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

// The text with held secrets masked and everything from cut on (npos: nothing) as one mask.
std::string shownText(std::string_view s, size_t cut) {
  SecretFinder finder;
  const std::vector<Range>& secrets = finder.Find(s, false);
  if (secrets.empty() && cut == npos) return std::string(s);
  std::string out;
  out.reserve(s.size() + kSlack);
  appendShown(out, s, secrets, cut);
  return out;
}

}  // namespace

void RegisterSecret(std::string_view value) {
  std::u32string cps;
  for (size_t i = 0; i < value.size();) {
    size_t n = Utf8SequenceLength(value, i);
    cps += static_cast<char32_t>(n == 0 ? 0xFFFD : decodeAt(value, i, n));
    i += n == 0 ? 1 : n;
  }
  if (value.size() < kShortestHeldSecret) return;
  std::lock_guard<std::mutex> lock(registryMutex);
  auto set = std::make_shared<SecretSet>(*registry());
  if (std::find(set->values.begin(), set->values.end(), cps) != set->values.end()) return;
  set->values.push_back(cps);
  set->automaton = SecretAutomaton(set->values);
  if (cps[0] < 0x80) {
    set->firstAscii.set(cps[0]);
  } else {
    set->firstOther = true;
  }
  registry() = std::move(set);
}

void ForgetSecrets() {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry() = std::make_shared<SecretSet>();
}

std::string RedactForLog(const std::string& body) {
  if (json::Check(body, json::Trailing::WhiteSpaceOnly).ok()) return JsonMasker(body).Run();
  if (startsLikeJson(body)) return shownText(body, firstSecretNameEnd(body));
  return RedactText(body);
}

std::string RedactText(std::string_view text) { return shownText(text, firstKeyedNameEnd(text)); }

}  // namespace hx::common
