#include "common/jsonrecord.h"

#include <utf8proc.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/utf8.h"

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

// The parser refuses invalid UTF-8 and lone surrogates that we must read as U+FFFD, and takes a
// NUL byte outside a string for the end of the text. The mender hands it the text with these
// mended, a few bytes at a time, so that nothing the size of the text is copied.
//
// Where the strings' content does not matter, an invalid byte inside a string may be mended
// to '?' instead: as valid there as U+FFFD, and a third of what the parser keeps of a string.
// Outside a string it stays U+FFFD, which the parser reports as it reports the byte.
class Mender {
 public:
  explicit Mender(std::string_view in, bool narrow = false) : in_(in), narrow_(narrow) {}

  // Whether a byte is left to read.
  bool more() { return pos_ < len_ || refill(); }
  const char& peek() const { return buf_[pos_]; }
  void advance() { ++pos_; }

  // Mends the next character (or escape) of the text into out; returns the bytes written
  // and whether they are a replacement standing for one invalid byte.
  size_t step(char* out, bool* widened) {
    *widened = false;
    const char c = in_[i_];
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t n = Utf8SequenceLength(in_, i_);
      if (n == 0) {
        ++i_;
        if (narrow_ && inString_) return put(out, "?");
        *widened = true;
        return put(out, kReplacementChar);
      }
      i_ += n;
      return put(out, in_.substr(i_ - n, n));
    }
    if (!inString_) {
      inString_ = c == '"';
      ++i_;
      out[0] = c == '\0' ? '\x01' : c;
      return 1;
    }
    if (c != '\\') {
      inString_ = c != '"';
      ++i_;
      out[0] = c;
      return 1;
    }
    int unit = escapedUnit(in_, i_);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int low = escapedUnit(in_, i_ + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) return take(out, 12);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      i_ += 6;
      return put(out, "\\ufffd");
    }
    if (unit >= 0) return take(out, 6);
    // Keep the escaped character with its backslash, so \" does not end the string.
    if (i_ + 1 < in_.size() && static_cast<unsigned char>(in_[i_ + 1]) < 0x80) return take(out, 2);
    return take(out, 1);
  }

  bool atEnd() const { return i_ >= in_.size(); }

 private:
  static size_t put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return s.size();
  }
  size_t take(char* out, size_t n) {
    i_ += n;
    return put(out, in_.substr(i_ - n, n));
  }
  bool refill() {
    len_ = pos_ = 0;
    bool widened = false;
    while (len_ + kMaxStep <= sizeof buf_ && !atEnd()) len_ += step(buf_ + len_, &widened);
    return len_ > 0;
  }

  static constexpr size_t kMaxStep = 12;  // a surrogate pair's two escapes
  std::string_view in_;
  bool narrow_;
  size_t i_ = 0;
  bool inString_ = false;
  char buf_[256];
  size_t len_ = 0, pos_ = 0;
};

// Whether the mender would change anything: most texts it would hand over as they are, and the
// parser reads a text itself faster than through it.
bool needsMending(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\0') return true;
    if (c >= 0x80) {
      size_t n = Utf8SequenceLength(s, i);
      if (n == 0) return true;
      i += n - 1;
    } else if (c == '\\' && i + 1 < s.size()) {
      int unit = escapedUnit(s, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        int low = escapedUnit(s, i + 6);
        if (low < 0xDC00 || low > 0xDFFF) return true;
        i += 11;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return true;
      } else {
        ++i;  // the escaped character, which cannot start another escape
      }
    }
  }
  return false;
}

// The mended text as the parser reads it: an input iterator over a Mender.
class MendedInput {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  MendedInput() = default;  // the end
  explicit MendedInput(Mender* m) : m_(m) {}
  reference operator*() const { return m_->peek(); }
  MendedInput& operator++() {
    m_->advance();
    return *this;
  }
  bool operator==(const MendedInput& o) const { return done() == o.done(); }
  bool operator!=(const MendedInput& o) const { return done() != o.done(); }

 private:
  bool done() const { return m_ == nullptr || !m_->more(); }
  Mender* m_ = nullptr;
};

// The offset in the original text of an offset in the mended one: only an invalid byte,
// read as three, moves them apart.
size_t originalOffset(std::string_view text, size_t at, bool narrow) {
  Mender m(text, narrow);
  char scratch[16];
  size_t mended = 0, shift = 0;
  while (mended < at && !m.atEnd()) {
    bool widened = false;
    size_t n = m.step(scratch, &widened);
    if (widened) {
      if (at < mended + n) return mended - shift + 1;  // inside: its one byte is read
      shift += n - 1;
    }
    mended += n;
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
  // Found without building a copy of the token: it may be as long as the text.
  const std::string_view lead = "; last read: '";
  for (size_t at = what.find(lead); at != std::string::npos; at = what.find(lead, at + 1)) {
    size_t token = at + lead.size();
    if (what.compare(token, lastToken.size(), lastToken) == 0 &&
        what.compare(token + lastToken.size(), 1, "'") == 0) {
      what.erase(at, lead.size() + lastToken.size() + 1);
      break;
    }
  }
  return what;
}

using Sax = nlohmann::json_sax<nlohmann::json>;

// A number's literal as written. The parser reports a whole number by its value alone, but
// JSON writes each such value one way only, apart from minus zero, the one negative value
// that comes as zero.
std::string integerLiteral(int64_t v) { return v == 0 ? "-0" : std::to_string(v); }
std::string integerLiteral(uint64_t v) { return std::to_string(v); }
std::string floatLiteral(std::string s) {
  for (char& c : s) {
    if (!isDigit(c) && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';  // a locale's point
  }
  return s;
}

// What every reading of a text shares: the depth bound and the error for the caller.
class Scan {
 public:
  // narrow: the reading keeps no string, so the text may be mended narrow (see Mender).
  explicit Scan(std::string_view text, bool narrow = false) : text_(text), narrow_(narrow) {}
  const std::string& error() const { return error_; }
  bool narrow() const { return narrow_; }

 protected:
  bool enter() {
    if (depth_ >= kMaxDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    ++depth_;
    return true;
  }
  void leave() { --depth_; }
  bool syntaxError(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& e) {
    // Where in the text as received, not in its mended form.
    error_ = "parse error at " + positionText(text_, originalOffset(text_, position, narrow_)) + ": " +
             reason(e, lastToken);
    return false;
  }

 private:
  std::string_view text_;
  bool narrow_;
  size_t depth_ = 0;
  std::string error_;
};

// Runs the parser over text with handler; the handler's error when it fails.
template <class Handler>
Status scan(std::string_view text, Trailing trailing, Handler& handler) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return NewError(trailing == Trailing::Ignore ? "EOF" : "unexpected end of JSON input");
  }
  // The parser would skip a byte order mark; JSON has none.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    return NewError("invalid character U+FEFF looking for beginning of value");
  }
  Mender mender(text, handler.narrow());
  bool ok = false;
  bool strict = trailing == Trailing::WhiteSpaceOnly;
  try {
    if (needsMending(text)) {
      ok = nlohmann::json::sax_parse(MendedInput(&mender), MendedInput(), &handler,
                                     nlohmann::json::input_format_t::json, strict);
    } else {
      ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &handler,
                                     nlohmann::json::input_format_t::json, strict);
    }
  } catch (const std::exception& e) {
    return NewError(e.what());
  }
  if (!ok) return NewError(handler.error().empty() ? "invalid JSON" : handler.error());
  return {};
}

class Checker final : public Sax, public Scan {
 public:
  explicit Checker(std::string_view text) : Scan(text, true) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override {
    leave();
    return true;
  }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override {
    leave();
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& e) override {
    return syntaxError(position, lastToken, e);
  }
};

class TreeBuilder final : public Sax, public Scan {
 public:
  using Scan::Scan;

  bool null() override { return add(Value{}) != nullptr; }
  bool boolean(bool v) override {
    Value x;
    x.kind = Value::Kind::Bool;
    x.boolean = v;
    return add(std::move(x)) != nullptr;
  }
  bool number_integer(number_integer_t v) override { return number(integerLiteral(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(integerLiteral(v)); }
  bool number_float(number_float_t, const string_t& s) override { return number(floatLiteral(s)); }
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
    return syntaxError(position, lastToken, e);
  }

  Value& root() { return root_; }

 private:
  bool number(std::string literal) {
    Value x;
    x.kind = Value::Kind::Number;
    x.text = std::move(literal);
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
    if (!enter()) return false;
    Value x;
    x.kind = kind;
    Value* added = add(std::move(x));
    stack_.push_back(added);
    return true;
  }
  bool close() {
    leave();
    stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string key_;
};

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
  TreeBuilder builder(text);
  HX_RETURN_IF_ERROR(scan(text, trailing, builder));
  return std::move(builder.root());
}

Status Check(std::string_view text, Trailing trailing) {
  Checker checker(text);
  return scan(text, trailing, checker);
}

void Binder::add(Field f) {
  f.folded = FoldName(f.key);
  fields_.push_back(std::move(f));
}

Binder& Binder::String(std::string key, std::string* out) {
  add({Field::Kind::Scalar, std::move(key), {}, [out](const std::string& k, const Value& v) -> Status {
         if (v.kind == Value::Kind::Null) return {};
         if (v.kind != Value::Kind::String) return mismatch(v.kind, k, "string");
         *out = v.text;
         return {};
       }});
  return *this;
}

Binder& Binder::Bool(std::string key, bool* out) {
  add({Field::Kind::Scalar, std::move(key), {}, [out](const std::string& k, const Value& v) -> Status {
         if (v.kind == Value::Kind::Null) return {};
         if (v.kind != Value::Kind::Bool) return mismatch(v.kind, k, "bool");
         *out = v.boolean;
         return {};
       }});
  return *this;
}

Binder& Binder::Integer(std::string key, int64_t* out, int64_t min, int64_t max,
                        std::string typeName) {
  add({Field::Kind::Scalar, std::move(key), {}, [=](const std::string& k, const Value& v) -> Status {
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
  add({Field::Kind::List,
       std::move(key),
       {},
       [out](const std::string& k, const Value& v) -> Status {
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
       },
       out});
  return *this;
}

Binder& Binder::Object(std::string key, std::string typeName, std::function<Binder()> binder) {
  Field f{Field::Kind::Object,
          std::move(key),
          {},
          [typeName = std::move(typeName), binder](const std::string& k, const Value& v) -> Status {
            if (v.kind == Value::Kind::Null) return {};
            if (v.kind != Value::Kind::Object) return mismatch(v.kind, k, typeName);
            return binder().Decode(v);
          }};
  f.nested = std::move(binder);
  add(std::move(f));
  return *this;
}

const Binder::Field* Binder::match(const std::string& name) const {
  for (const Field& f : fields_) {
    if (f.key == name) return &f;
  }
  const std::string folded = FoldName(name);
  for (const Field& f : fields_) {
    if (f.folded == folded) return &f;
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

// Binder::Read's handler: each value goes straight to the field that takes it, every other one
// is read past. Containers nobody takes are only counted; after the first failure, everything
// is. Failures come in document order, as Decode meets them.
class RecordReader final : public Sax, public Scan {
 public:
  RecordReader(std::string_view text, const Binder& root) : Scan(text), root_(root) {}

  bool null() override {
    return scalar(Value::Kind::Null, [] { return Value{}; });
  }
  bool boolean(bool b) override {
    return scalar(Value::Kind::Bool, [b] {
      Value v;
      v.kind = Value::Kind::Bool;
      v.boolean = b;
      return v;
    });
  }
  bool number_integer(number_integer_t n) override {
    return scalar(Value::Kind::Number, [n] { return number(integerLiteral(n)); });
  }
  bool number_unsigned(number_unsigned_t n) override {
    return scalar(Value::Kind::Number, [n] { return number(integerLiteral(n)); });
  }
  bool number_float(number_float_t, const string_t& s) override {
    return scalar(Value::Kind::Number, [&s] { return number(floatLiteral(s)); });
  }
  bool string(string_t& s) override {
    return scalar(Value::Kind::String, [&s] {
      Value v;
      v.kind = Value::Kind::String;
      v.text = std::move(s);
      return v;
    });
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(string_t& name) override {
    if (skipped_ == 0 && !failed()) frames_.back().field = frames_.back().binder->match(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& e) override {
    return syntaxError(position, lastToken, e);
  }

  // The first decoding failure; parsing goes on, since a syntax error comes first.
  const Status& decoded() const { return decoded_; }

 private:
  using Field = Binder::Field;
  // An object filled by a binder, or a list of strings being collected.
  struct Frame {
    const Binder* binder = nullptr;  // null: a list
    std::unique_ptr<Binder> owned;   // a nested record's binder
    const Field* field = nullptr;    // the field of the member being read, or of the list
    std::vector<std::string> items;
  };
  enum class Target { Nobody, Root, Field, Item };

  static Value number(std::string literal) {
    Value v;
    v.kind = Value::Kind::Number;
    v.text = std::move(literal);
    return v;
  }
  static Value empty(Value::Kind kind) {
    Value v;
    v.kind = kind;
    return v;
  }

  bool failed() const { return !decoded_.ok(); }
  void fail(Status st) {
    if (!st.ok() && !failed()) decoded_ = std::move(st);
  }

  Target target() const {
    if (skipped_ > 0 || failed()) return Target::Nobody;
    if (frames_.empty()) return Target::Root;
    const Frame& top = frames_.back();
    if (top.binder == nullptr) return Target::Item;
    return top.field != nullptr ? Target::Field : Target::Nobody;
  }

  template <class Make>
  bool scalar(Value::Kind kind, Make make) {
    switch (target()) {
      case Target::Nobody:
        break;
      case Target::Root:
        fail(root_.Decode(make()));
        break;
      case Target::Field: {
        const Field* f = frames_.back().field;
        fail(f->apply(f->key, make()));
        break;
      }
      case Target::Item: {
        Frame& list = frames_.back();
        if (kind == Value::Kind::String) {
          list.items.push_back(std::move(make().text));
        } else if (kind == Value::Kind::Null) {
          list.items.emplace_back();
        } else {
          fail(mismatch(kind, list.field->key, "string"));
        }
        break;
      }
    }
    return true;
  }

  bool open(Value::Kind kind) {
    if (!enter()) return false;
    switch (target()) {
      case Target::Nobody:
        break;
      case Target::Root:
        if (kind == Value::Kind::Object) {
          frames_.push_back(Frame{&root_});
          return true;
        }
        fail(root_.Decode(empty(kind)));
        break;
      case Target::Field: {
        const Field* f = frames_.back().field;
        if (kind == Value::Kind::Object && f->kind == Field::Kind::Object) {
          auto nested = std::make_unique<Binder>(f->nested());
          const Binder* binder = nested.get();
          frames_.push_back(Frame{binder, std::move(nested)});
          return true;
        }
        if (kind == Value::Kind::Array && f->kind == Field::Kind::List) {
          frames_.push_back(Frame{nullptr, nullptr, f});
          return true;
        }
        fail(f->apply(f->key, empty(kind)));
        break;
      }
      case Target::Item:
        fail(mismatch(kind, frames_.back().field->key, "string"));
        break;
    }
    ++skipped_;
    return true;
  }

  bool close() {
    leave();
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    Frame& top = frames_.back();
    if (top.binder == nullptr && !failed()) *top.field->list = std::move(top.items);
    frames_.pop_back();
    return true;
  }

  const Binder& root_;
  std::vector<Frame> frames_;
  size_t skipped_ = 0;  // containers open that nobody takes
  Status decoded_;
};

Status Binder::Read(std::string_view text, Trailing trailing) const {
  RecordReader reader(text, *this);
  HX_RETURN_IF_ERROR(scan(text, trailing, reader));
  return reader.decoded();
}

}  // namespace hx::common::json
