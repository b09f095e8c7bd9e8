/*
 * Builds compact JSON text in one string. Each value written goes through beforeValue, which adds
 * a comma when needComma_ is set and then sets it. BeginObject and Key clear the flag, so an
 * object's first member and a key's value get no comma. Strings are re-encoded one UTF-8 sequence
 * at a time.
 */
#include "common/jsonwrite.h"

#include "common/utf8.h"
namespace hx::common {
namespace {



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
    size_t n = Utf8SequenceLength(text, i);
    if (n == 0) {
      out += kReplacementChar;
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
    // Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte 'é' counts once.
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
    size_t n = Utf8SequenceLength(value, i);
    // An invalid byte becomes the replacement character and is skipped on its own, so the loop
    // always moves forward.
    appendEscaped(out_, n == 0 ? kReplacementChar : value.substr(i, n));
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
