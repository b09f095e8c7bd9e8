#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

// Reading JSON records the way the service and the installer write them: members matched to
// fields exactly or else without regard to case, the later of two members winning, null
// leaving a field as it was, a wrong JSON type failing the whole record.
namespace hx::common::json {

struct Member;

// One parsed JSON value. Objects keep every member in document order, duplicates included.
struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // String: the text with escapes resolved. Number: the literal exactly as written.
  std::string text;
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object
};

struct Member {
  std::string name;
  Value value;
};

// What may follow the first value.
enum class Trailing {
  Ignore,          // anything (a settings file read as a stream of values)
  WhiteSpaceOnly,  // only JSON white space (a whole reply)
};

// Parses text. Invalid UTF-8 bytes and escaped lone surrogates read as U+FFFD. Input holding
// no value fails with "EOF" (Trailing::Ignore) or "unexpected end of JSON input".
Result<Value> Parse(std::string_view text, Trailing trailing);

// What Parse says of text, building nothing: the same acceptance and the same errors. With no
// value built, the memory it takes stays a small multiple of the text's size however many
// values the text holds (a reply may be tens of megabytes of small values).
Status Check(std::string_view text, Trailing trailing);

// A member name as fields are matched to it without regard to case: every code point mapped
// by Unicode simple case folding, an invalid UTF-8 byte read as U+FFFD. Two names match so
// exactly when their folded texts are equal.
std::string FoldName(std::string_view name);

// "string", "number", "bool", "array", "object" or "null": the kind as error texts name it.
const char* KindName(Value::Kind kind);

// Binds the members of one JSON object to the fields of a record.
//
// Each member goes to the field whose key equals its name, else to the first field whose key
// equals it without regard to case (Unicode simple folding); members matching no field are
// ignored. Members are applied in document order, so the last one for a field wins, and a
// wrong JSON type in any of them fails the record with
//   "cannot unmarshal <kind> into field <key> of type <type>".
// A member holding null leaves its field as it was.
class Binder {
 public:
  // typeName names the record in the error for a top-level value of the wrong kind.
  explicit Binder(std::string typeName) : typeName_(std::move(typeName)) {}

  Binder& String(std::string key, std::string* out);
  Binder& Bool(std::string key, bool* out);
  // A whole number literal within [min, max]; with min >= 0 no minus sign is accepted (not
  // even "-0"). A fraction, an exponent or an out-of-range number fails with
  // "cannot unmarshal number <literal> into field <key> of type <typeName>".
  Binder& Integer(std::string key, int64_t* out, int64_t min, int64_t max,
                  std::string typeName);
  // A list of strings replaces the field; a null element reads as the empty text.
  Binder& StringList(std::string key, std::vector<std::string>* out);
  // A nested record: for each object member for the field, binder gives the binder that
  // fills it (merging into what earlier members filled); any other kind but null fails,
  // naming typeName.
  Binder& Object(std::string key, std::string typeName, std::function<Binder()> binder);

  // Decodes a value into the bound fields: an object fills them, null leaves them as they
  // are, any other kind fails with "cannot unmarshal <kind> into value of type <typeName>".
  Status Decode(const Value& value) const;

  // Parse and then Decode in one pass that keeps only what the fields take: members no field
  // takes are read past, not built. Fails as Parse would, else as Decode would; fields may
  // have been filled in part when it fails.
  Status Read(std::string_view text, Trailing trailing) const;

 private:
  friend class RecordReader;
  struct Field {
    enum class Kind { Scalar, List, Object };
    Kind kind = Kind::Scalar;
    std::string key;
    std::string folded;  // FoldName(key)
    // Every kind, in Decode; a scalar or a container of the wrong kind, in Read.
    std::function<Status(const std::string& key, const Value& v)> apply;
    std::vector<std::string>* list = nullptr;  // List
    std::function<Binder()> nested;            // Object
  };
  void add(Field f);
  const Field* match(const std::string& name) const;

  std::string typeName_;
  std::vector<Field> fields_;
};

}  // namespace hx::common::json
