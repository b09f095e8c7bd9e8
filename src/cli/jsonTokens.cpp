/*
 * Turns a byte stream into JSON tokens with a small state machine. Next skips blanks and looks at
 * one byte. A colon or comma only changes state_; anything else goes to OpenDelim, CloseDelim, Key
 * or Value. Opening a container pushes the enclosing state on stack_, and closing pops it back,
 * after which ValueEnded moves the parent on to wanting a comma. Bytes come through Peek, which
 * refills buf_ a chunk at a time, and Skip, which only advances pos_, so every reader peeks a byte
 * before consuming it.
 */
#include "cli/jsonTokens.h"

#include <cmath>
#include <cstdlib>

namespace hx::cli {

using common::Error;
using common::NewError;
using common::Result;
using common::Status;

namespace {

// Bytes asked of the ByteReader per refill; Peek sizes buf_ to this before reading and shrinks it
// to what actually arrived.
constexpr size_t kChunk = 64 * 1024;

Error UnexpectedEof() { return NewError("unexpected EOF"); }

// Quotes a byte for error text: the single quote is escaped, printable ASCII appears as itself,
// and anything else as a hex escape, e.g. a newline as '\x0a'. Callers pass a byte, never -1,
// because end of input is reported by UnexpectedEof first.
std::string QuoteChar(int c) {
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return common::Sprintf("'\\x%02x'", c);
}

Error InvalidChar(int c, const std::string& where) {
  return NewError("invalid character " + QuoteChar(c) + " " + where);
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHighSurrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool IsLowSurrogate(unsigned cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the 1 to 4 byte UTF-8 form by range; e.g. U+00E9 is below 0x800, so it becomes 0xC0|0x03 =
// 0xC3 followed by 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, unsigned cp) {
  // A surrogate cannot be encoded; it stands for a character that was never complete.
  if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Widens through unsigned char so bytes 0x80 to 0xFF stay positive and -1 is free for end of
// input. A read error empties buf_ and leaves eof_ unset, so a later call reads again; a zero-byte
// read sets eof_ for good.
Result<int> JsonTokenReader::Peek() {
  if (pos_ < buf_.size()) return static_cast<unsigned char>(buf_[pos_]);
  if (eof_) return -1;
  buf_.resize(kChunk);
  pos_ = 0;
  auto n = in_.Read(buf_.data(), buf_.size());
  if (!n.ok()) {
    buf_.clear();
    return n.error();
  }
  buf_.resize(*n);
  if (*n == 0) {
    eof_ = true;
    return -1;
  }
  return static_cast<unsigned char>(buf_[0]);
}

// Consumes only space, tab, LF and CR; at end of input it returns -1, which Next turns into an End
// token.
Result<int> JsonTokenReader::PeekPastBlanks() {
  for (;;) {
    HX_ASSIGN_OR_RETURN(int c, Peek());
    if (!IsBlank(c)) return c;
    Skip();
  }
}

Result<int> JsonTokenReader::PeekInToken() {
  HX_ASSIGN_OR_RETURN(int c, Peek());
  if (c < 0) return UnexpectedEof();
  return c;
}

// Loops only past separators, so each call returns one delimiter, key, value or End. Example: for
// {"a":1} the calls give Delim '{' (ObjectStart), String a (ObjectColon), Number 1 after the colon
// (ObjectValue, then ObjectComma), Delim '}' (state popped back to TopValue), then End.
Result<JsonToken> JsonTokenReader::Next() {
  for (;;) {
    HX_ASSIGN_OR_RETURN(int c, PeekPastBlanks());
    switch (c) {
      case -1:
        return JsonToken{};
      case '{':
        return OpenDelim('{', State::ObjectStart);
      case '[':
        return OpenDelim('[', State::ArrayStart);
      case '}':
        return CloseDelim('}', State::ObjectStart, State::ObjectComma);
      case ']':
        return CloseDelim(']', State::ArrayStart, State::ArrayComma);
      case ':':
        if (state_ != State::ObjectColon) return UnexpectedChar(c);
        Skip();
        state_ = State::ObjectValue;
        continue;
      case ',':
        if (state_ == State::ArrayComma) {
          state_ = State::ArrayValue;
        } else if (state_ == State::ObjectComma) {
          state_ = State::ObjectKey;
        } else {
          return UnexpectedChar(c);
        }
        Skip();
        continue;
      default:
        // A quote is a key only where an object expects one; in ObjectValue or an array state it
        // falls through and is read as a string value.
        if (c == '"' && (state_ == State::ObjectStart || state_ == State::ObjectKey)) {
          return Key();
        }
        if (!ValueAllowed()) return UnexpectedChar(c);
        return Value(c);
    }
  }
}

// TopValue stays allowed after a finished top-level value because ValueEnded leaves TopValue
// unchanged.
bool JsonTokenReader::ValueAllowed() const {
  return state_ == State::TopValue || state_ == State::ArrayStart ||
         state_ == State::ArrayValue || state_ == State::ObjectValue;
}

// ArrayStart is included because the first element ends just like later ones; every other state is
// left as it is.
void JsonTokenReader::ValueEnded() {
  if (state_ == State::ArrayStart || state_ == State::ArrayValue) state_ = State::ArrayComma;
  if (state_ == State::ObjectValue) state_ = State::ObjectComma;
}

Error JsonTokenReader::UnexpectedChar(int c) const {
  switch (state_) {
    case State::ArrayComma:
      return InvalidChar(c, "after array element");
    case State::ObjectStart:
    case State::ObjectKey:
      return InvalidChar(c, "looking for beginning of object key string");
    case State::ObjectColon:
      return InvalidChar(c, "after object key");
    case State::ObjectComma:
      return InvalidChar(c, "after object key:value pair");
    default:
      return InvalidChar(c, "looking for beginning of value");
  }
}

// Pushing the surrounding state lets CloseDelim restore it and then mark the whole container as
// one finished value of its parent.
Result<JsonToken> JsonTokenReader::OpenDelim(char d, State inner) {
  if (!ValueAllowed()) return UnexpectedChar(d);
  Skip();
  stack_.push_back(state_);
  state_ = inner;
  JsonToken t;
  t.kind = JsonToken::Kind::Delim;
  t.delim = d;
  return t;
}

// Closing is accepted right after the opener (an empty container) or after a complete element, not
// after a comma, so [1,] is refused. The stack is never empty here, since the start and
// after-value states are reached only inside a container opened by OpenDelim.
Result<JsonToken> JsonTokenReader::CloseDelim(char d, State start, State afterValue) {
  if (state_ != start && state_ != afterValue) return UnexpectedChar(d);
  Skip();
  state_ = stack_.back();
  stack_.pop_back();
  ValueEnded();
  JsonToken t;
  t.kind = JsonToken::Kind::Delim;
  t.delim = d;
  return t;
}

// After the key the reader waits for a colon, which Next consumes without returning a token.
Result<JsonToken> JsonTokenReader::Key() {
  JsonToken t;
  t.kind = JsonToken::Kind::String;
  HX_ASSIGN_OR_RETURN(t.text, ReadString());
  state_ = State::ObjectColon;
  return t;
}

// The first byte picks the kind; for 't' and 'f' the boolean is set before ReadLiteral checks the
// rest of the word.
Result<JsonToken> JsonTokenReader::Value(int c) {
  JsonToken t;
  if (c == '"') {
    t.kind = JsonToken::Kind::String;
    HX_ASSIGN_OR_RETURN(t.text, ReadString());
  } else if (c == '-' || IsDigit(c)) {
    t.kind = JsonToken::Kind::Number;
    HX_ASSIGN_OR_RETURN(t.number, ReadNumber());
  } else if (c == 't' || c == 'f') {
    t.kind = JsonToken::Kind::Bool;
    t.boolean = c == 't';
    HX_RETURN_IF_ERROR(ReadLiteral(t.boolean ? "true" : "false"));
  } else if (c == 'n') {
    t.kind = JsonToken::Kind::Null;
    HX_RETURN_IF_ERROR(ReadLiteral("null"));
  } else {
    return InvalidChar(c, "looking for beginning of value");
  }
  ValueEnded();
  return t;
}

// Bytes pass through unchanged apart from escapes; raw bytes below 0x20 are refused, and bytes
// 0x80 and up are copied with no UTF-8 check. End of input inside the string gives unexpected EOF.
Result<std::string> JsonTokenReader::ReadString() {
  Skip();  // the opening quote
  std::string out;
  for (;;) {
    HX_ASSIGN_OR_RETURN(int c, PeekInToken());
    // Consumed before dispatch, so ReadEscape starts on the byte after the backslash.
    Skip();
    if (c == '"') return out;
    if (c == '\\') {
      HX_RETURN_IF_ERROR(ReadEscape(out));
    } else if (c < 0x20) {
      return InvalidChar(c, "in string literal");
    } else {
      out += static_cast<char>(c);
    }
  }
}

// The escape letter is consumed only when it is valid.
Status JsonTokenReader::ReadSimpleEscape(std::string& out) {
  HX_ASSIGN_OR_RETURN(int c, PeekInToken());
  switch (c) {
    case '"': case '\\': case '/': out += static_cast<char>(c); break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    default: return InvalidChar(c, "in string escape code");
  }
  Skip();
  return {};
}

// Called after the backslash. A high surrogate takes a following \u low surrogate with it;
// any surrogate left without its partner becomes U+FFFD.
Status JsonTokenReader::ReadEscape(std::string& out) {
  HX_ASSIGN_OR_RETURN(int c, PeekInToken());
  if (c != 'u') return ReadSimpleEscape(out);
  Skip();
  HX_ASSIGN_OR_RETURN(unsigned cp, ReadHex4());
  while (IsHighSurrogate(cp)) {
    HX_ASSIGN_OR_RETURN(int next, PeekInToken());
    // Anything but a backslash leaves the high surrogate unpaired; the loop ends and AppendUtf8
    // turns it into U+FFFD.
    if (next != '\\') break;
    Skip();
    HX_ASSIGN_OR_RETURN(int esc, PeekInToken());
    // A high surrogate followed by a simple escape such as \n becomes U+FFFD followed by that
    // escape's byte.
    if (esc != 'u') {
      AppendUtf8(out, 0xFFFD);
      return ReadSimpleEscape(out);
    }
    Skip();
    HX_ASSIGN_OR_RETURN(unsigned lo, ReadHex4());
    if (IsLowSurrogate(lo)) {
      AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
      return {};
    }
    // The second escape was not a low surrogate, so the first becomes U+FFFD and the second is
    // tried as a new start, pairing a run of high surrogates one at a time.
    AppendUtf8(out, 0xFFFD);
    cp = lo;
  }
  AppendUtf8(out, cp);
  return {};
}

// Reads exactly four hex digits of either case, most significant first; e.g. 00e9 gives 0xE9. The
// result is never above 0xFFFF.
Result<unsigned> JsonTokenReader::ReadHex4() {
  unsigned cp = 0;
  for (int i = 0; i < 4; ++i) {
    HX_ASSIGN_OR_RETURN(int c, PeekInToken());
    int v = HexValue(c);
    if (v < 0) return InvalidChar(c, "in \\u hexadecimal character escape");
    Skip();
    cp = cp * 16 + static_cast<unsigned>(v);
  }
  return cp;
}

// Needs at least one digit. Only the first is read with PeekInToken, so a number may end exactly
// at end of input.
Status JsonTokenReader::ReadDigits(std::string& out, const char* where) {
  HX_ASSIGN_OR_RETURN(int c, PeekInToken());
  if (!IsDigit(c)) return InvalidChar(c, where);
  for (;;) {
    out += static_cast<char>(c);
    Skip();
    HX_ASSIGN_OR_RETURN(c, Peek());
    if (!IsDigit(c)) return {};
  }
}

// Builds text only from bytes that match the JSON number grammar. A leading 0 takes no more
// digits, so the integer part is either 0 or starts with 1 to 9. The exponent letter is always
// stored as 'e'.
Result<double> JsonTokenReader::ReadNumber() {
  std::string text;
  HX_ASSIGN_OR_RETURN(int c, Peek());
  if (c == '-') {
    text += '-';
    Skip();
    HX_ASSIGN_OR_RETURN(c, PeekInToken());
  }
  if (c == '0') {
    text += '0';
    Skip();
  } else {
    HX_RETURN_IF_ERROR(ReadDigits(text, "in numeric literal"));
  }
  HX_ASSIGN_OR_RETURN(c, Peek());
  if (c == '.') {
    text += '.';
    Skip();
    HX_RETURN_IF_ERROR(ReadDigits(text, "after decimal point in numeric literal"));
    HX_ASSIGN_OR_RETURN(c, Peek());
  }
  if (c == 'e' || c == 'E') {
    text += 'e';
    Skip();
    HX_ASSIGN_OR_RETURN(c, PeekInToken());
    if (c == '+' || c == '-') {
      text += static_cast<char>(c);
      Skip();
    }
    HX_RETURN_IF_ERROR(ReadDigits(text, "in exponent of numeric literal"));
  }
  // The text is a checked JSON number, and the process never leaves the "C" locale,
  // so strtod reads all of it. Underflow gives zero; only overflow is refused.
  double v = std::strtod(text.c_str(), nullptr);
  // Example: 1e400 overflows to infinity and is refused, while 1e-400 is accepted as zero.
  if (std::isinf(v)) return NewError("number " + text + " is out of range");
  return v;
}

// Matches the whole word from its first byte, which Value has only peeked; e.g. "trux" fails at x
// with the message expecting 'e'.
Status JsonTokenReader::ReadLiteral(const char* word) {
  for (const char* p = word; *p != '\0'; ++p) {
    HX_ASSIGN_OR_RETURN(int c, PeekInToken());
    if (c != *p) {
      return InvalidChar(c, std::string("in literal ") + word + " (expecting " + QuoteChar(*p) + ")");
    }
    Skip();
  }
  return {};
}

}  // namespace hx::cli
