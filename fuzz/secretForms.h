#pragma once

// The logredact oracle's model of how a service writes a held secret: each character through
// a chain of one to three encodings, each applied to what the one before wrote (HTML then a
// JSON string: "\u0026#34;"), and the reader that undoes any such chain. The reader is the
// reference: slow (it keeps every reading of every byte) but plainly right.

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/htmlEntities.h"
#include "common/utf8.h"

namespace secretforms {

constexpr int kMaxLayers = 3;
constexpr size_t kLongestChained = 40;

inline std::u32string codePoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = hx::common::Utf8SequenceLength(s, i);
    utf8proc_int32_t cp = 0xFFFD;
    if (n != 0) {
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(n),
                       &cp);
    }
    out += static_cast<char32_t>(cp);
    i += n == 0 ? 1 : n;
  }
  return out;
}

inline std::string utf8(char32_t cp) {
  utf8proc_uint8_t enc[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), enc);
  return std::string(reinterpret_cast<const char*>(enc), static_cast<size_t>(n));
}

// HTML's names (the standard's list, shared with the client), by name.
inline const std::map<std::string, std::u32string>& htmlNames() {
  static const auto* names = [] {
    auto* m = new std::map<std::string, std::u32string>;
    for (size_t k = 0; k < hx::common::kHtmlEntityCount; ++k) {
      const hx::common::HtmlEntity& e = hx::common::kHtmlEntities[k];
      std::u32string value(1, e.first);
      if (e.second != 0) value += e.second;
      (*m)[std::string(e.name)] = value;
    }
    return m;
  }();
  return *names;
}

// HTML's names for one character or two, by what they stand for.
inline const std::map<std::u32string, std::vector<std::string>>& namesOf() {
  static const auto* names = [] {
    auto* m = new std::map<std::u32string, std::vector<std::string>>;
    for (const auto& [name, value] : htmlNames()) (*m)[value].push_back(name);
    return m;
  }();
  return *names;
}

// The characters HTML reads a number from 0x80 to 0x9F as (windows-1252; the five it lacks
// stay themselves).
inline char32_t fromWindows1252(char32_t v) {
  static const char32_t table[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                     0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
  return v >= 0x80 && v <= 0x9F ? table[v - 0x80] : v;
}

// The numbers HTML reads as cp: cp itself, or for a windows-1252 character its byte there.
inline std::vector<unsigned> numbersOf(char32_t cp) {
  std::vector<unsigned> out;
  if (fromWindows1252(cp) == cp && cp != 0) out.push_back(static_cast<unsigned>(cp));
  for (unsigned v = 0x80; v <= 0x9F; ++v) {
    if (fromWindows1252(v) == cp && v != cp) out.push_back(v);
  }
  return out;
}

inline int hexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

inline bool isAsciiAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a text may read as, character by character, through up to kMaxLayers decodings in any
// order, each reading what the ones below it produced as well as the bytes themselves: JSON
// string escapes and the backslash escapes of the string literals of JavaScript, Python and
// Ruby ("\'", "\xHH", "\u{...}", "\UXXXXXXXX", "\#", any other "\c" as c); "%XX" (a UTF-8
// sequence of them for one character) and '+' for a space; HTML's character references as
// HTML reads them in text.
class LayeredReader {
 public:
  // The characters (a reference's two, or one) and the byte just past them.
  struct Reading {
    std::u32string chars;
    size_t end;
    bool operator<(const Reading& o) const { return end != o.end ? end < o.end : chars < o.chars; }
  };

  explicit LayeredReader(std::string text) : s_(std::move(text)), memo_(kMaxLayers + 1) {
    for (auto& m : memo_) m.resize(s_.size());
  }

  // Every reading of the text at byte i through at most depth decodings.
  const std::vector<Reading>& At(size_t i, int depth) {
    std::optional<std::vector<Reading>>& m = memo_[static_cast<size_t>(depth)][i];
    if (m) return *m;
    std::set<Reading> found;
    if (depth == 0) {
      found.insert(raw(i));
    } else {
      for (const Reading& r : At(i, depth - 1)) found.insert(r);
      backslash(i, depth - 1, found);
      percent(i, depth - 1, found);
      html(i, depth - 1, found);
    }
    m = std::vector<Reading>(found.begin(), found.end());
    return *m;
  }

  // Whether some reading of the text, from any byte, spells the secret.
  bool Spells(const std::u32string& secret) { return !ends(secret, true).empty(); }

  // Whether the whole text reads as exactly the secret.
  bool ReadsAs(const std::u32string& secret) { return ends(secret, false).count(s_.size()) != 0; }

 private:
  struct Char {
    char32_t cp;
    size_t end;
  };

  Reading raw(size_t i) const {
    size_t n = hx::common::Utf8SequenceLength(s_, i);
    if (n == 0) return {U"\uFFFD", i + 1};
    return {codePoints(s_.substr(i, n)), i + n};
  }

  // The one-character readings at byte i through at most depth decodings.
  std::vector<Char> chars(size_t i, int depth) {
    std::vector<Char> out;
    if (i >= s_.size()) return out;
    for (const Reading& r : At(i, depth)) {
      if (r.chars.size() == 1) out.push_back({r.chars[0], r.end});
    }
    return out;
  }

  // The values of exactly n hexadecimal digits read from byte i, with where each ends.
  std::vector<std::pair<uint32_t, size_t>> hexRun(size_t i, int depth, int n) {
    std::vector<std::pair<uint32_t, size_t>> runs{{0, i}};
    for (int k = 0; k < n; ++k) {
      std::vector<std::pair<uint32_t, size_t>> next;
      for (const auto& [value, at] : runs) {
        for (const Char& c : chars(at, depth)) {
          int h = hexDigit(c.cp);
          if (h >= 0) next.push_back({value * 16 + static_cast<uint32_t>(h), c.end});
        }
      }
      runs = std::move(next);
    }
    return runs;
  }

  static char32_t scalar(uint32_t v) { return v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : v; }

  void backslash(size_t i, int depth, std::set<Reading>& found) {
    for (const Char& slash : chars(i, depth)) {
      if (slash.cp != '\\') continue;
      for (const Char& letter : chars(slash.end, depth)) {
        escape(letter, depth, found);
      }
    }
  }

  void escape(const Char& letter, int depth, std::set<Reading>& found) {
    auto add = [&](char32_t cp, size_t end) { found.insert({std::u32string(1, cp), end}); };
    static const std::u32string shortLetters = U"bfnrt", shortChars = U"\b\f\n\r\t";
    switch (letter.cp) {
      case 'u':
        for (const auto& [unit, end] : hexRun(letter.end, depth, 4)) {
          add(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, end);
          if (unit < 0xD800 || unit > 0xDBFF) continue;
          for (const Char& s2 : chars(end, depth)) {
            if (s2.cp != '\\') continue;
            for (const Char& u2 : chars(s2.end, depth)) {
              if (u2.cp != 'u') continue;
              for (const auto& [low, end2] : hexRun(u2.end, depth, 4)) {
                if (low >= 0xDC00 && low <= 0xDFFF) add(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), end2);
              }
            }
          }
        }
        for (const Char& brace : chars(letter.end, depth)) {
          if (brace.cp == '{') braced(brace.end, depth, 0, 0, found);
        }
        return;
      case 'U':
        for (const auto& [v, end] : hexRun(letter.end, depth, 8)) add(scalar(v), end);
        return;
      case 'x':
        for (const auto& [v, end] : hexRun(letter.end, depth, 2)) add(v, end);
        return;
      default:
        if (letter.cp >= 0x80) return;
        size_t k = shortLetters.find(letter.cp);
        add(k == std::u32string::npos ? letter.cp : shortChars[k], letter.end);
    }
  }

  // "\u{" read so far: digits more hexadecimal digits with the given value.
  void braced(size_t i, int depth, int digits, uint32_t value, std::set<Reading>& found) {
    for (const Char& c : chars(i, depth)) {
      if (c.cp == '}' && digits > 0) found.insert({std::u32string(1, scalar(value)), c.end});
      int h = hexDigit(c.cp);
      if (h >= 0 && digits < 8) braced(c.end, depth, digits + 1, value * 16 + static_cast<uint32_t>(h), found);
    }
  }

  void percent(size_t i, int depth, std::set<Reading>& found) {
    for (const Char& c : chars(i, depth)) {
      if (c.cp == '+') found.insert({U" ", c.end});
      if (c.cp == '%') percentBytes(c.end, depth, "", found);
    }
  }

  // After "%" with the bytes of a character read so far.
  void percentBytes(size_t i, int depth, const std::string& bytes, std::set<Reading>& found) {
    for (const auto& [b, end] : hexRun(i, depth, 2)) {
      std::string seq = bytes + static_cast<char>(b);
      auto lead = static_cast<unsigned char>(seq[0]);
      size_t want = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
      if (want == 0 || (seq.size() > 1 && (b & 0xC0) != 0x80)) continue;
      if (seq.size() == want) {
        if (hx::common::Utf8SequenceLength(seq, 0) == want) found.insert({codePoints(seq), end});
        continue;
      }
      for (const Char& c : chars(end, depth)) {
        if (c.cp == '%') percentBytes(c.end, depth, seq, found);
      }
    }
  }

  void html(size_t i, int depth, std::set<Reading>& found) {
    for (const Char& amp : chars(i, depth)) {
      if (amp.cp != '&') continue;
      named(amp.end, depth, "", std::nullopt, found);
      for (const Char& hash : chars(amp.end, depth)) {
        if (hash.cp != '#') continue;
        numeric(hash.end, depth, 10, 0, 0, found);
        for (const Char& x : chars(hash.end, depth)) {
          if (x.cp == 'x' || x.cp == 'X') numeric(x.end, depth, 16, 0, 0, found);
        }
      }
    }
  }

  // Digits of a numeric reference read so far, as many as there are, then ';' if it follows.
  void numeric(size_t i, int depth, uint32_t base, int digits, uint32_t value, std::set<Reading>& found) {
    auto add = [&](size_t end) {
      uint32_t v = value;
      char32_t cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : fromWindows1252(v);
      found.insert({std::u32string(1, cp), end});
    };
    std::vector<Char> next = chars(i, depth);
    if (next.empty() && digits > 0) add(i);
    for (const Char& c : next) {
      int h = hexDigit(c.cp);
      bool digit = h >= 0 && (base == 16 || h < 10);
      if (digit) {
        numeric(c.end, depth, base, digits + 1, std::min<uint32_t>(value * base + static_cast<uint32_t>(h), 0x110000),
                found);
      } else if (digits > 0) {
        add(c.cp == ';' ? c.end : i);
      }
    }
  }

  // A name read so far; best is the longest of the list it has passed, with where it ends.
  void named(size_t i, int depth, const std::string& name, std::optional<Reading> best, std::set<Reading>& found) {
    std::vector<Char> next = chars(i, depth);
    bool ended = next.empty();
    for (const Char& c : next) {
      if (!isAsciiAlnum(c.cp) && c.cp != ';') {
        ended = true;
        continue;
      }
      std::string longer = name + static_cast<char>(c.cp);
      auto it = htmlNames().lower_bound(longer);
      if (it == htmlNames().end() || it->first.compare(0, longer.size(), longer) != 0) {
        ended = true;
        continue;
      }
      std::optional<Reading> better = best;
      if (it->first == longer) better = Reading{it->second, c.end};
      named(c.end, depth, longer, better, found);
    }
    if (ended && best) found.insert(*best);
  }

  // Where a reading that spells the secret ends, from any byte (anywhere) or from byte 0.
  std::set<size_t> ends(const std::u32string& secret, bool anywhere) {
    std::set<std::pair<size_t, size_t>> todo, seen;  // (characters read, byte)
    for (size_t i = 0; i < s_.size(); ++i) {
      todo.insert({0, i});
      if (!anywhere) break;
    }
    std::set<size_t> done;
    while (!todo.empty()) {
      auto [k, i] = *todo.begin();
      todo.erase(todo.begin());
      if (!seen.insert({k, i}).second) continue;
      if (k == secret.size()) {
        done.insert(i);
      } else if (i < s_.size()) {
        for (const Reading& r : At(i, kMaxLayers)) {
          if (secret.compare(k, r.chars.size(), r.chars) == 0) todo.insert({k + r.chars.size(), r.end});
        }
      }
    }
    return done;
  }

  std::string s_;
  std::vector<std::vector<std::optional<std::vector<Reading>>>> memo_;
};

enum class Layer { Json, Literal, Percent, Html };

// Picks from the fuzzer's bytes, in turn.
class Picker {
 public:
  Picker(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned operator()(unsigned n) { return n == 0 ? 0 : data_[(next_++ * 7 + 3) % size_] % n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

inline std::string hexOf(unsigned v, int width, bool upper) {
  char buf[32];
  std::snprintf(buf, sizeof buf, upper ? "%0*X" : "%0*x", width, v);
  return buf;
}

// "\uXXXX" in either case, a pair past U+FFFF, or a short escape where there is one.
inline std::string jsonEscaped(char32_t cp, Picker& pick) {
  static const std::string escaped = "\"\\/\b\f\n\r\t", letters = "\"\\/bfnrt";
  size_t at = cp < 0x80 && cp != 0 ? escaped.find(static_cast<char>(cp)) : std::string::npos;
  if (at != std::string::npos && pick(2) == 0) return std::string("\\") + letters[at];
  bool upper = pick(2) == 0;
  if (cp > 0xFFFF) {
    return "\\u" + hexOf(0xD800 + ((cp - 0x10000) >> 10), 4, upper) + "\\u" +
           hexOf(0xDC00 + ((cp - 0x10000) & 0x3FF), 4, upper);
  }
  return "\\u" + hexOf(cp, 4, upper);
}

// A string literal's escapes beyond JSON's: "\'", "\#", "\xHH" (ASCII only: past it the
// languages differ on what the byte is), "\u{...}", "\UXXXXXXXX".
inline std::string literalEscaped(char32_t cp, Picker& pick) {
  if ((cp == '\'' || cp == '#') && pick(2) == 0) return std::string("\\") + static_cast<char>(cp);
  bool upper = pick(2) == 0;
  switch (pick(3)) {
    case 0:
      if (cp < 0x80) return "\\x" + hexOf(cp, 2, upper);
      [[fallthrough]];
    case 1:
      return "\\u{" + hexOf(cp, static_cast<int>(pick(7)), upper) + "}";
    default:
      return "\\U" + hexOf(cp, 8, upper);
  }
}

inline std::string percentEscaped(char32_t cp, Picker& pick) {
  if (cp == ' ' && pick(2) == 0) return "+";
  std::string out;
  for (unsigned char b : utf8(cp)) out += "%" + hexOf(b, 2, pick(2) == 0);
  return out;
}

// An HTML reference for cp: a number (decimal or hexadecimal, leading zeros or not, a
// windows-1252 byte for the characters HTML maps there) or a name. bare gets the form
// without ';' where HTML takes one, and open what would extend it.
inline std::string htmlEscaped(char32_t cp, Picker& pick, std::string* bare, const char** open) {
  auto names = namesOf().find(std::u32string(1, cp));
  std::vector<unsigned> numbers = numbersOf(cp);
  *open = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (names != namesOf().end() && (numbers.empty() || pick(3) == 0)) {
    std::string name = names->second[pick(static_cast<unsigned>(names->second.size()))];
    if (name.back() == ';') return "&" + name;
    *bare = "&" + name;
    return *bare + ";";
  }
  if (numbers.empty()) return "";
  unsigned v = numbers[pick(static_cast<unsigned>(numbers.size()))];
  int zeros = pick(3) == 0 ? 10 : 0;
  if (pick(2) == 0) {
    *bare = "&#" + std::to_string(v);
    if (zeros != 0) *bare = "&#" + std::string(8, '0') + std::to_string(v);
    *open = "0123456789";
  } else {
    *bare = std::string(pick(2) == 0 ? "&#x" : "&#X") + hexOf(v, zeros, pick(2) == 0);
    *open = "0123456789abcdefABCDEF";
  }
  return *bare + ";";
}

inline std::string escaped(Layer layer, char32_t cp, Picker& pick) {
  std::string bare;
  const char* open = "";
  switch (layer) {
    case Layer::Json:
      return jsonEscaped(cp, pick);
    case Layer::Literal:
      return literalEscaped(cp, pick);
    case Layer::Percent:
      return percentEscaped(cp, pick);
    case Layer::Html: {
      std::string s = htmlEscaped(cp, pick, &bare, &open);
      return s.empty() ? jsonEscaped(cp, pick) : s;
    }
  }
  return utf8(cp);
}

// Valid as a JSON string's content.
inline bool jsonContent(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c < 0x20) return false;
    if (c != '\\') continue;
    if (i + 1 < s.size() && std::strchr("\"\\/bfnrt", s[i + 1]) != nullptr && s[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (i + 5 >= s.size() || s[i + 1] != 'u') return false;
    for (size_t k = i + 2; k < i + 6; ++k) {
      if (hexDigit(static_cast<unsigned char>(s[k])) < 0) return false;
    }
    i += 5;
  }
  return true;
}

// A layer above the first: some characters of what the layers below wrote (at least one, and
// every one a JSON string cannot hold raw when mustEscape) written in its form, the rest kept.
inline std::string reencoded(Layer layer, const std::string& below, Picker& pick, bool jsonSafe) {
  std::u32string cps = codePoints(below);
  size_t forced = pick(static_cast<unsigned>(cps.size()));
  std::string out;
  for (size_t k = 0; k < cps.size(); ++k) {
    bool unsafe = jsonSafe && (cps[k] < 0x20 || cps[k] == '"' || cps[k] == '\\');
    out += k == forced || unsafe || pick(4) == 0 ? escaped(layer, cps[k], pick) : utf8(cps[k]);
  }
  return out;
}

// One character (or the two an HTML name stands for: used is then 2) written through a chain
// of one to three layers that the bytes pick. inJson: the result is a JSON string's content,
// the last layer a JSON one where the layers below wrote what a JSON string cannot hold.
// bare and open: as htmlEscaped, for a form of one HTML layer alone.
struct Written {
  std::string text, bare;
  const char* open = "";
  size_t used = 1;
};

inline Written writtenChar(const std::u32string& cps, size_t c, Picker& pick, bool inJson, int maxLayers) {
  Written w;
  int layers = 1 + static_cast<int>(pick(static_cast<unsigned>(maxLayers)));
  std::vector<Layer> chain;
  for (int k = 0; k < layers; ++k) chain.push_back(static_cast<Layer>(pick(4)));
  char32_t cp = cps[c];
  std::vector<std::string> texts;
  if (chain[0] == Layer::Html && layers == 1 && c + 1 < cps.size() && namesOf().count(cps.substr(c, 2)) != 0 &&
      pick(2) == 0) {
    const std::vector<std::string>& names = namesOf().at(cps.substr(c, 2));
    texts.push_back("&" + names[pick(static_cast<unsigned>(names.size()))]);
    w.used = 2;
  } else if (chain[0] == Layer::Html && layers == 1) {
    texts.push_back(htmlEscaped(cp, pick, &w.bare, &w.open));
    if (texts.back().empty()) texts.back() = jsonEscaped(cp, pick);
  } else {
    texts.push_back(escaped(chain[0], cp, pick));
  }
  for (int k = 1; k < layers; ++k) texts.push_back(reencoded(chain[k], texts.back(), pick, false));
  if (inJson && !jsonContent(texts.back())) {
    w.bare.clear();
    if (layers == kMaxLayers) texts.pop_back();
    texts.push_back(texts.empty() ? jsonEscaped(cp, pick) : reencoded(Layer::Json, texts.back(), pick, true));
  }
  w.text = texts.back();
  return w;
}

// A secret written so, character by character. A bare HTML reference is used only where what
// follows cannot extend it.
inline std::string writtenForm(const std::string& secret, Picker& pick, bool inJson) {
  std::u32string cps = codePoints(secret);
  std::vector<Written> pieces;
  for (size_t c = 0; c < cps.size();) {
    // A chain's form kept to kLongestChained bytes, as long as the masker reads a chained
    // character reference, and so that the oracle stays quick.
    Written w = writtenChar(cps, c, pick, inJson, kMaxLayers);
    if (w.text.size() > kLongestChained) w = writtenChar(cps, c, pick, inJson, 1);
    if (!pieces.empty() && !pieces.back().bare.empty() && pick(2) == 0 &&
        std::strchr(pieces.back().open, w.text[0]) == nullptr && w.text[0] != ';') {
      pieces.back().text = pieces.back().bare;
    }
    c += w.used;
    pieces.push_back(std::move(w));
  }
  // What follows the form where it is used (a space, a quote) extends none.
  if (!pieces.empty() && !pieces.back().bare.empty() && pick(2) == 0) pieces.back().text = pieces.back().bare;
  std::string out;
  for (const Written& w : pieces) out += w.text;
  return out;
}

// "user:password" as HTTP's Basic scheme sends it, with or without the '=' padding.
inline std::string basicCredentials(const std::string& user, const std::string& password, bool padded) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = user + ":" + password, out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    size_t chars = std::min<size_t>(4, in.size() - i + 1);
    for (size_t k = 0; k < 4; ++k) {
      if (k < chars) {
        out += alphabet[(v >> (18 - 6 * k)) & 0x3F];
      } else if (padded) {
        out += '=';
      }
    }
  }
  return out;
}

}  // namespace secretforms
