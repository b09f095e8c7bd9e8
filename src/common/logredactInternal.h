#pragma once

// The parts of the masker (see logredact.h), one file each: the readings of encoded
// characters (logredactReadings.cpp), the held-secret finder (logredactFinder.cpp), the
// secret-name rules (logredactNames.cpp), the JSON masker (logredactJson.cpp) and the text
// masker (logredactText.cpp).

#include <utf8proc.h>

#include <bitset>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/secretAutomaton.h"

namespace hx::common::redact {

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kMask = "******";
constexpr size_t kSlack = 4096;

// --- Readings ---

struct CodePoint {
  utf8proc_int32_t cp;
  size_t end;
};

// The code point of the well-formed UTF-8 sequence s[i, i + n).
utf8proc_int32_t decodeAt(std::string_view s, size_t i, size_t n);

// The character at s[i] as a JSON string reads it, wherever it stands: an escape decoded, a
// lone surrogate or an invalid UTF-8 byte as U+FFFD.
CodePoint codePointAt(std::string_view s, size_t i);

// The character at s[i] as the keyed rule reads outside text: as codePointAt, an HTML
// character reference decoded too.
CodePoint textCodePointAt(std::string_view s, size_t i);

// "\"" "\\" "\/" "\b" "\f" "\n" "\r" "\t" or "\uXXXX" (a pair as one character) at s[i]; a
// negative cp for anything else.
CodePoint jsonEscapeAt(std::string_view s, size_t i);

// One character as a text may write it, from the byte where the reading starts to end; an
// HTML reference may stand for two (second is then not negative).
struct Reading {
  utf8proc_int32_t cp, second;
  size_t end;
};

// The decodings one upon another that a text is read through: a service may write a value
// with one and the result with another (HTML's references, then a JSON string).
constexpr int kLayers = 3;

// Every character a text may write at a byte, read in layers: the first is the text's own
// characters (inside a valid JSON string, its escapes decoded and its bytes as they are too,
// as a service may write another decoding's escapes into it unescaped); each next one is the one below and what a decoding reads in it: a '+'
// as a space, "%XX" (a UTF-8 sequence of them as one character), an HTML character reference
// (see ReadHtmlReference; a numeric one of up to 40 characters when written through another
// decoding), and the backslash escapes of the string literals of JSON, JavaScript, Python
// and Ruby. A form is read along every way the layer below writes it. Readings are made once
// a byte and kept while the text is read ahead, so a text is read once whatever the layers;
// a byte that starts no decoding (no '\\', '%', '&' or '+') costs what it did with none.
class Reader {
 public:
  Reader(std::string_view s, bool inString);

  // Every character the text may write at s[i], through up to kLayers decodings.
  const std::vector<Reading>& At(size_t i);

 private:
  Reading raw(size_t i) const;
  const std::vector<Reading>& at(size_t i, int layer);
  void decode(size_t i, int layer, std::vector<Reading>& out);
  static void add(std::vector<Reading>& out, Reading r);

  std::string_view s_;
  bool inString_;
  std::vector<Reading> quick_;
  // Readings by byte and layer, kept for the bytes not yet passed.
  std::unordered_map<uint64_t, std::vector<Reading>> cache_;
  size_t pruneAt_ = 4096;
};

inline bool startsAnEncoding(unsigned char c) { return c == '\\' || c == '%' || c == '+' || c == '&'; }

// --- Held secrets and their finder ---

// The secrets of the run, each as the code points it was given.
struct SecretSet {
  std::vector<std::u32string> values;
  SecretAutomaton automaton;
  std::bitset<128> firstAscii;  // the ASCII characters some secret starts with
  bool firstOther = false;      // some secret starts with another character
};

std::shared_ptr<const SecretSet> heldSecrets();

struct Range {
  size_t begin, end;
};

// Finds where a text writes a held secret, each character in any of the forms Reader
// knows, in one pass over the text. The forms make the text a set of readings that part at an
// encoded character and meet again after it; each reading that has begun a secret is a track,
// the automaton's state and where its characters begin, waiting at the byte where its next
// character starts. Tracks in the same state at the same byte are one, which keeps the
// earliest start of each character (so that a range covers every reading): at most one track
// a state waits at a byte, and no further ahead than a reading spans. Whatever the secrets and
// however many readings stay alive ('+' is itself and a space), the text costs time linear in
// its length and memory bounded by the secrets; ranges are joined as they are found, so they
// cost what is shown, not how often a secret matches. A text read only one way (no encodings
// in it) costs one automaton step a character.
class SecretFinder {
 public:
  SecretFinder() : set_(heldSecrets()) {}

  // The ranges of s that write a secret, in order, overlapping and touching ones joined.
  const std::vector<Range>& Find(std::string_view s, bool inString);

 private:
  struct Track {
    uint32_t state;
    // Where each character read begins; the last Depth(state) are the state's.
    std::vector<size_t> starts;
  };
  struct Slot {
    size_t at;
    std::vector<Track> tracks;
    std::vector<uint32_t> byState;  // 1 + the index in tracks of the one in a state, or 0
  };

  // A step of the automaton costs the fallbacks it follows, and amortizes to one a character
  // only along one reading; the steps taken are cached, so that tracks parting and meeting
  // again at every byte take each in constant time. The cache is of a fixed size.
  struct Step {
    uint32_t state = UINT32_MAX;
    utf8proc_int32_t cp = -1;
    uint32_t next = 0;
  };
  static constexpr size_t kCachedSteps = 4096;

  const SecretAutomaton& automaton() const { return set_->automaton; }
  uint32_t nextState(uint32_t state, utf8proc_int32_t cp) const;
  std::vector<size_t> spare();
  void drop(Track& t);
  Track copy(const Track& t);
  void takeWaiting(size_t i);
  void addFound(size_t begin, size_t end);
  void advance(Track& t, utf8proc_int32_t cp, size_t begin, size_t end);
  bool goesOn(uint32_t state, const Reading& r) const;
  void step(Track& t, const Reading& r, size_t begin);
  void wait(Track&& t, size_t at);
  void wholeEscapes(std::string_view s);

  std::shared_ptr<const SecretSet> set_;
  // slots_[0, used_) hold tracks, few at a time (a reading spans one character); the rest
  // keep their room for later.
  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::vector<Track> here_;
  std::vector<std::vector<size_t>> spare_;
  std::vector<Range> found_;
  mutable std::vector<Step> steps_ = std::vector<Step>(kCachedSteps);
};

// --- Secret names ---

// Just past the first secret name used as a key in the text, or npos; when the text has none
// and wholeName is given, whether the whole text is a secret name.
size_t firstKeyedNameEnd(std::string_view s, bool* wholeName = nullptr);

// Just past the first secret name anywhere in the text, or npos.
size_t firstSecretNameEnd(std::string_view s);

// --- Maskers ---

// s shown: every secret range masked, and everything from cut on (npos: nothing) as one mask;
// a secret that reaches past cut moves the cut to its start.
void appendShown(std::string& out, std::string_view s, const std::vector<Range>& secrets, size_t cut);

// Valid JSON as shown (see RedactForLog).
std::string MaskJson(std::string_view s);

}  // namespace hx::common::redact
