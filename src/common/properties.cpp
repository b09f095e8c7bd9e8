#include "common/properties.h"

#include "common/fileio.h"
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utf8proc.h>

#include "common/fd.h"

namespace hx::common {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\f'; }
bool IsLineEnd(char32_t c) { return c == '\n' || c == '\r'; }

// Each byte that is not part of a valid UTF-8 sequence becomes one U+FFFD.
std::u32string DecodeUtf8(const std::string& bytes) {
  std::u32string out;
  // Each byte yields at most one code point, so the byte count bounds the size.
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(bytes.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // A negative answer from utf8proc_iterate marks an invalid sequence; stepping one byte lets
    // the next byte start afresh, so the bytes C3 28 give U+FFFD then '('.
    if (n <= 0) {
      out.push_back(kReplacement);
      n = 1;
    } else {
      out.push_back(static_cast<char32_t>(cp));
    }
    p += n;
    left -= n;
  }
  return out;
}

std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    utf8proc_uint8_t enc[4];
    // utf8proc_encode_char returns how many of the four bytes it wrote, and only those are
    // appended.
    utf8proc_ssize_t m = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), enc);
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(m));
  }
  return out;
}

// Walks the text one logical line at a time: comments and empty lines skipped, continuations
// joined, escapes left in place.
class LineReader {
 public:
  explicit LineReader(const std::u32string& text) : text_(text) {}

  // Indentation is skipped before the first character is tested, so an indented '#' or '!' still
  // starts a comment. A comment ends at its line end even after a backslash, and that line end is
  // eaten by the next skip.
  std::optional<std::u32string> Next() {
    for (;;) {
      SkipBlanksAndLineEnds();
      if (pos_ >= text_.size()) return std::nullopt;
      char32_t first = text_[pos_];
      if (first != '#' && first != '!') return ReadLogicalLine();
      while (pos_ < text_.size() && !IsLineEnd(text_[pos_])) ++pos_;
    }
  }

 private:
  void SkipBlanksAndLineEnds() {
    while (pos_ < text_.size() && (IsBlank(text_[pos_]) || IsLineEnd(text_[pos_]))) ++pos_;
  }

  // Called only with pos_ on a line end; CR LF counts as one end, and a lone CR or LF as one.
  void SkipLineEnd() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }

  // escaped is true after an odd run of backslashes, so a line ending in two backslashes ends
  // there while one ending in one continues. On a continuation the backslash is dropped and the
  // blanks and empty lines that follow are skipped, so "k=a\", a line end and "   b" read as
  // "k=ab".
  std::u32string ReadLogicalLine() {
    std::u32string line;
    bool escaped = false;
    while (pos_ < text_.size()) {
      char32_t c = text_[pos_];
      if (!IsLineEnd(c)) {
        line.push_back(c);
        escaped = c == '\\' && !escaped;
        ++pos_;
        continue;
      }
      SkipLineEnd();
      if (!escaped) return line;
      line.pop_back();
      escaped = false;
      SkipBlanksAndLineEnds();
    }
    if (escaped) line.pop_back();  // a backslash ending the file continues into nothing
    return line;
  }

  // Only a reference is kept, so the text must outlive the reader.
  const std::u32string& text_;
  size_t pos_ = 0;
};

// -1 marks a character that is not a hex digit, which ReadUnit takes as a broken escape.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Resolves escapes; \u units are UTF-16, so a high and a low surrogate in a row make one character.
class Unescaper {
 public:
  // A backslash as the last character is dropped. Any escape letter other than t, n, r, f or u
  // stands for itself, so "\=" gives '=' and two backslashes give one.
  std::u32string Run(const std::u32string& raw) {
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '\\') {
        Put(raw[i++]);
      } else if (i + 1 >= raw.size()) {
        ++i;
      } else if (raw[i + 1] == 'u') {
        i = ReadUnit(raw, i + 2);
      } else {
        Put(Simple(raw[i + 1]));
        i += 2;
      }
    }
    FlushHigh();
    return std::move(out_);
  }

 private:
  static char32_t Simple(char32_t c) {
    switch (c) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      default: return c;
    }
  }

  size_t ReadUnit(const std::u32string& raw, size_t i) {
    char32_t unit = 0;
    for (int n = 0; n < 4; ++n) {
      if (i >= raw.size()) {
        Put(kReplacement);
        return i;
      }
      int v = HexValue(raw[i++]);
      if (v < 0) {
        Put(kReplacement);
        return i;
      }
      unit = unit * 16 + static_cast<char32_t>(v);
    }
    PutUnit(unit);
    return i;
  }

  void PutUnit(char32_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FlushHigh();
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_ != 0) {
        out_.push_back(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
      } else {
        out_.push_back(kReplacement);
      }
    } else {
      Put(unit);
    }
  }

  void Put(char32_t c) {
    FlushHigh();
    out_.push_back(c);
  }

  // Also run at the end of Run, so an unpaired high surrogate at the end of the text becomes
  // U+FFFD.
  void FlushHigh() {
    if (high_ != 0) out_.push_back(kReplacement);
    high_ = 0;
  }

  std::u32string out_;
  char32_t high_ = 0;
};

std::string Unescape(const std::u32string& raw) { return EncodeUtf8(Unescaper().Run(raw)); }

// The key ends at the first unescaped '=', ':' or blank, so "a\:b=c" keeps "a:b" as its key.
// Blanks, at most one '=' or ':', then blanks again are skipped, so "a = = b" gives the value "=
// b", and a line of only a key gives an empty value.
void AddLine(const std::u32string& line, Properties& props) {
  size_t keyEnd = 0;
  bool escaped = false;
  while (keyEnd < line.size()) {
    char32_t c = line[keyEnd];
    if (!escaped && (c == '=' || c == ':' || IsBlank(c))) break;
    escaped = c == '\\' && !escaped;
    ++keyEnd;
  }
  size_t valueStart = keyEnd;
  while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
  if (valueStart < line.size() && (line[valueStart] == '=' || line[valueStart] == ':')) ++valueStart;
  while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
  props.Set(Unescape(line.substr(0, keyEnd)), Unescape(line.substr(valueStart)));
}


}  // namespace

std::string Properties::GetOr(const std::string& key, const std::string& def) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? def : it->second;
}

std::string Properties::Get(const std::string& key) const { return GetOr(key, std::string()); }

Properties ParseProperties(const std::string& bytes) {
  std::u32string text = DecodeUtf8(bytes);
  LineReader reader(text);
  Properties props;
  while (auto line = reader.Next()) AddLine(*line, props);
  return props;
}

Result<Properties> LoadProperties(const std::string& file) {
  HX_ASSIGN_OR_RETURN(std::string bytes, ReadRegularFile(file));
  return ParseProperties(bytes);
}

}  // namespace hx::common
