#include "common/jsonrecord.h"

#include "common/utf8.h"
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>
#include <utf8proc.h>

namespace hx::common::json {

namespace {

// Deep enough for any record; bounds the recursion of tearing a value down.
constexpr size_t kMaxDepth = 10000;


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
  for (size_t k = 2; k < 6; ++k) {
    int h = hexValue(s[i + k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the number literal starting at s[i], by the JSON grammar (as the lexer reads it).
size_t numberEnd(std::string_view s, size_t i) {
  auto digits = [&](size_t k) {
    while (k < s.size() && isDigit(s[k])) ++k;
    return k;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else {
    i = digits(i);
  }
  if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) i = digits(i + 1);
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && isDigit(s[k])) i = digits(k);
  }
  return i;
}

// The parser refuses invalid UTF-8 and lone surrogates that we must read as U+FFFD, and
// reports numbers without their literal; this pass mends the one and collects the other.
struct Prepared {
  std::string text;
  std::vector<std::string> numbers;  // every number literal outside strings, in order
  std::vector<size_t> widened;       // where in text a replacement stands for one byte
};

Prepared prepare(std::string_view in) {
  Prepared out;
  out.text.reserve(in.size());
  bool inString = false;
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    size_t n = Utf8SequenceLength(in, i);
    if (n == 0) {
      out.widened.push_back(out.text.size());
      out.text += kReplacementChar;
      ++i;
    } else if (n > 1) {
      out.text.append(in.substr(i, n));
      i += n;
    } else if (!inString && (c == '-' || isDigit(c))) {
      size_t end = std::max(numberEnd(in, i), i + 1);
      out.numbers.emplace_back(in.substr(i, end - i));
      out.text.append(in.substr(i, end - i));
      i = end;
    } else if (!inString) {
      inString = c == '"';
      // The parser takes a NUL byte for the end of the text; anything else it refuses.
      out.text += c == '\0' ? '\x01' : c;
      ++i;
    } else if (c == '"') {
      inString = false;
      out.text += c;
      ++i;
    } else if (c != '\\') {
      out.text += c;
      ++i;
    } else {
      int unit = escapedUnit(in, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        int low = escapedUnit(in, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.text.append(in.substr(i, 12));
          i += 12;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out.text += "\\ufffd";
        i += 6;
      } else if (unit >= 0) {
        out.text.append(in.substr(i, 6));
        i += 6;
      } else {
        // Keep the escaped character with its backslash, so \" does not end the string.
        out.text += c;
        ++i;
        if (i < in.size() && Utf8SequenceLength(in, i) == 1) out.text += in[i++];
      }
    }
  }
  return out;
}

// The offset in the original text of an offset in the prepared one.
size_t originalOffset(const std::vector<size_t>& widened, size_t at) {
  size_t shift = 0;
  for (size_t w : widened) {
    if (w >= at) break;
    if (at < w + kReplacementChar.size()) return w - shift + 1;  // inside: its one byte is read
    shift += kReplacementChar.size() - 1;
  }
  return at - shift;
}

// "line L, column C" of the byte before offset, counted as the JSON reader counts them.
std::string positionText(std::string_view text, size_t offset) {
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart);
}

// What went wrong, without the bytes read: the library quotes the last token it read (or the
// number that overflowed), and a reply may hold secrets.
std::string reason(const nlohmann::detail::exception& e, const std::string& lastToken) {
  if (e.id == 406) return "number overflow";
  std::string what = e.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: <reason>"
  size_t colon = what.find(": ");
  if (colon != std::string::npos) what.erase(0, colon + 2);
  const std::string quoted = "; last read: '" + lastToken + "'";
  size_t at = what.find(quoted);
  if (at != std::string::npos) what.erase(at, quoted.size());
  return what;
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view original, const Prepared& prepared)
      : original_(original), prepared_(prepared), numbers_(prepared.numbers) {}

  bool null() override { return add(Value{}) != nullptr; }
  bool boolean(bool v) override {
    Value x;
    x.kind = Value::Kind::Bool;
    x.boolean = v;
    return add(std::move(x)) != nullptr;
  }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& s) override {
    Value x;
    x.kind = Value::Kind::String;
    x.text = std::move(s);
    return add(std::move(x)) != nullptr;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(string_t& s) override {
    key_ = std::move(s);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& e) override {
    // Where in the reply as received, not in its mended copy.
    size_t at = originalOffset(prepared_.widened, position);
    error_ = "parse error at " + positionText(original_, at) + ": " + reason(e, lastToken);
    return false;
  }

  Value& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool number() {
    Value x;
    x.kind = Value::Kind::Number;
    if (next_ < numbers_.size()) x.text = numbers_[next_++];
    return add(std::move(x)) != nullptr;
  }
  Value* add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = stack_.back();
    if (top->kind == Value::Kind::Array) {
      top->items.push_back(std::move(v));
      return &top->items.back();
    }
    top->members.push_back(Member{std::move(key_), std::move(v)});
    return &top->members.back().value;
  }
  bool open(Value::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    Value x;
    x.kind = kind;
    Value* added = add(std::move(x));
    stack_.push_back(added);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view original_;
  const Prepared& prepared_;
  const std::vector<std::string>& numbers_;
  size_t next_ = 0;
  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
  std::string error_;
};

bool onlyWhiteSpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

Error mismatch(Value::Kind kind, const std::string& key, const std::string& type) {
  return Errorf("cannot unmarshal %s into field %s of type %s", KindName(kind), key, type);
}

// A whole number literal as an integer within [min, max].
bool parseInteger(const std::string& lit, int64_t min, int64_t max, int64_t* out) {
  bool negative = !lit.empty() && lit[0] == '-';
  if (negative && min >= 0) return false;
  size_t i = negative ? 1 : 0;
  if (i == lit.size()) return false;
  uint64_t magnitude = 0;
  for (; i < lit.size(); ++i) {
    if (!isDigit(lit[i])) return false;
    uint64_t d = static_cast<uint64_t>(lit[i] - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    uint64_t limit = static_cast<uint64_t>(-(min + 1)) + 1;  // |min| without overflow
    if (magnitude > limit) return false;
    *out = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
  } else {
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    *out = static_cast<int64_t>(magnitude);
  }
  return *out >= min && *out <= max;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    size_t n = Utf8SequenceLength(name, i);
    if (n == 0) {
      out += kReplacementChar;
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(name.data() + i), static_cast<utf8proc_ssize_t>(n), &cp);
    cp = utf8proc_tolower(utf8proc_toupper(cp));
    utf8proc_uint8_t enc[4];
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(utf8proc_encode_char(cp, enc)));
    i += n;
  }
  return out;
}

const char* KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Number: return "number";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "array";
    case Value::Kind::Object: return "object";
  }
  return "value";
}

Result<Value> Parse(std::string_view text, Trailing trailing) {
  Prepared prepared = prepare(text);
  if (onlyWhiteSpace(prepared.text)) {
    return NewError(trailing == Trailing::Ignore ? "EOF" : "unexpected end of JSON input");
  }
  // The parser would skip a byte order mark; JSON has none.
  if (prepared.text.rfind("\xEF\xBB\xBF", 0) == 0) {
    return NewError("invalid character U+FEFF looking for beginning of value");
  }
  TreeBuilder builder(text, prepared);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(prepared.text, &builder, nlohmann::json::input_format_t::json,
                                   trailing == Trailing::WhiteSpaceOnly);
  } catch (const std::exception& e) {
    return NewError(e.what());
  }
  if (!ok) return NewError(builder.error().empty() ? "invalid JSON" : builder.error());
  return std::move(builder.root());
}

Binder& Binder::String(std::string key, std::string* out) {
  fields_.push_back({std::move(key), [out](const std::string& k, const Value& v) -> Status {
                       if (v.kind == Value::Kind::Null) return {};
                       if (v.kind != Value::Kind::String) return mismatch(v.kind, k, "string");
                       *out = v.text;
                       return {};
                     }});
  return *this;
}

Binder& Binder::Bool(std::string key, bool* out) {
  fields_.push_back({std::move(key), [out](const std::string& k, const Value& v) -> Status {
                       if (v.kind == Value::Kind::Null) return {};
                       if (v.kind != Value::Kind::Bool) return mismatch(v.kind, k, "bool");
                       *out = v.boolean;
                       return {};
                     }});
  return *this;
}

Binder& Binder::Integer(std::string key, int64_t* out, int64_t min, int64_t max,
                        std::string typeName) {
  fields_.push_back(
      {std::move(key), [=](const std::string& k, const Value& v) -> Status {
         if (v.kind == Value::Kind::Null) return {};
         if (v.kind != Value::Kind::Number) return mismatch(v.kind, k, typeName);
         int64_t n = 0;
         if (!parseInteger(v.text, min, max, &n)) {
           return Errorf("cannot unmarshal number %s into field %s of type %s", v.text, k,
                         typeName);
         }
         *out = n;
         return {};
       }});
  return *this;
}

Binder& Binder::StringList(std::string key, std::vector<std::string>* out) {
  fields_.push_back({std::move(key), [out](const std::string& k, const Value& v) -> Status {
                       if (v.kind == Value::Kind::Null) return {};
                       if (v.kind != Value::Kind::Array) return mismatch(v.kind, k, "[]string");
                       std::vector<std::string> list;
                       for (const Value& item : v.items) {
                         if (item.kind == Value::Kind::String) {
                           list.push_back(item.text);
                         } else if (item.kind == Value::Kind::Null) {
                           list.emplace_back();
                         } else {
                           return mismatch(item.kind, k, "string");
                         }
                       }
                       *out = std::move(list);
                       return {};
                     }});
  return *this;
}

Binder& Binder::Object(std::string key, std::string typeName,
                       std::function<Status(const Value& object)> decode) {
  fields_.push_back({std::move(key), [typeName = std::move(typeName), decode = std::move(decode)](
                                         const std::string& k, const Value& v) -> Status {
                       if (v.kind == Value::Kind::Null) return {};
                       if (v.kind != Value::Kind::Object) return mismatch(v.kind, k, typeName);
                       return decode(v);
                     }});
  return *this;
}

const Binder::Field* Binder::match(const std::string& name) const {
  for (const Field& f : fields_) {
    if (f.key == name) return &f;
  }
  const std::string folded = FoldName(name);
  for (const Field& f : fields_) {
    if (FoldName(f.key) == folded) return &f;
  }
  return nullptr;
}

Status Binder::Decode(const Value& value) const {
  if (value.kind == Value::Kind::Null) return {};
  if (value.kind != Value::Kind::Object) {
    return Errorf("cannot unmarshal %s into value of type %s", KindName(value.kind), typeName_);
  }
  for (const Member& m : value.members) {
    const Field* f = match(m.name);
    if (f == nullptr) continue;
    HX_RETURN_IF_ERROR(f->apply(f->key, m.value));
  }
  return {};
}

}  // namespace hx::common::json
