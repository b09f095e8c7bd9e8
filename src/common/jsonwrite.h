#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hx::common {

// The text with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD
// (surrogates, overlong forms and values past U+10FFFF are invalid).
std::string ValidUtf8(std::string_view text);

// Number of code points in valid UTF-8.
size_t CodePointCount(std::string_view text);

// Writes one compact JSON value: no white space, members in the order they are written.
// Strings go out as valid UTF-8 with <, >, &, U+2028 and U+2029 escaped, so the text is
// safe to embed in HTML or script.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);

  const std::string& Text() const { return out_; }

 private:
  void beforeValue();

  std::string out_;
  bool needComma_ = false;
};

}  // namespace hx::common
