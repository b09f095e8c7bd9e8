#pragma once

#include <string>
#include <vector>

#include "cli/byteReader.h"
#include "common/error.h"

namespace hx::cli {

struct JsonToken {
  enum class Kind { End, Delim, String, Number, Bool, Null };
  Kind kind = Kind::End;
  char delim = 0;        // '{', '}', '[' or ']'
  std::string text;      // a string with its escapes resolved
  double number = 0;
  bool boolean = false;
};

// Streams a JSON text one token at a time. Separators are checked and consumed here;
// End comes when only blanks are left. After a complete top-level value the tokens of
// a following value are returned, so the caller decides whether a second one is allowed.
class JsonTokenReader {
 public:
  explicit JsonTokenReader(ByteReader& in) : in_(in) {}
  common::Result<JsonToken> Next();

 private:
  enum class State {
    TopValue, ArrayStart, ArrayValue, ArrayComma,
    ObjectStart, ObjectKey, ObjectColon, ObjectValue, ObjectComma,
  };

  // The next byte without consuming it; -1 at the end of input.
  common::Result<int> Peek();
  void Skip() { ++pos_; }
  common::Result<int> PeekPastBlanks();
  // As Peek, but the end of input is an error: a token was cut short.
  common::Result<int> PeekInToken();

  bool ValueAllowed() const;
  void ValueEnded();
  common::Error UnexpectedChar(int c) const;
  common::Result<JsonToken> OpenDelim(char d, State inner);
  common::Result<JsonToken> CloseDelim(char d, State start, State afterValue);
  common::Result<JsonToken> Key();
  common::Result<JsonToken> Value(int c);

  common::Result<std::string> ReadString();
  common::Status ReadEscape(std::string& out);
  common::Status ReadSimpleEscape(std::string& out);
  common::Result<unsigned> ReadHex4();
  common::Result<double> ReadNumber();
  common::Status ReadDigits(std::string& out, const char* where);
  common::Status ReadLiteral(const char* word);

  ByteReader& in_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  State state_ = State::TopValue;
  std::vector<State> stack_;
};

}  // namespace hx::cli
