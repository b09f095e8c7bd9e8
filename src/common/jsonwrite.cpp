#include "common/jsonwrite.h"

namespace hx::common {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t validSequenceLength(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

constexpr std::string_view replacementChar = "\xEF\xBF\xBD";

void appendEscaped(std::string& out, std::string_view seq) {
  static const char hex[] = "0123456789abcdef";
  if (seq.size() == 3 && seq[0] == '\xE2' && seq[1] == '\x80' && (seq[2] == '\xA8' || seq[2] == '\xA9')) {
    out += seq[2] == '\xA8' ? "\\u2028" : "\\u2029";
    return;
  }
  if (seq.size() > 1) {
    out += seq;
    return;
  }
  unsigned char c = static_cast<unsigned char>(seq[0]);
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c == '<' || c == '>' || c == '&') {
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
    return;
  }
  out += static_cast<char>(c);
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = validSequenceLength(text, i);
    if (n == 0) {
      out += replacementChar;
      ++i;
    } else {
      out += text.substr(i, n);
      i += n;
    }
  }
  return out;
}

size_t CodePointCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

void JsonWriter::beforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

JsonWriter& JsonWriter::BeginObject() {
  beforeValue();
  out_ += '{';
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  String(name);
  out_ += ':';
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  beforeValue();
  out_ += '"';
  for (size_t i = 0; i < value.size();) {
    size_t n = validSequenceLength(value, i);
    appendEscaped(out_, n == 0 ? replacementChar : value.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

}  // namespace hx::common
