/*
 * Builds the error nodes declared beside it and renders errno reasons in lower case, so FileError
 * and SyscallError texts read like "open /p: no such file or directory".
 */
#include "common/error.h"

#include <cctype>
#include <cstring>

namespace hx::common {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // The unsigned char cast keeps tolower defined for bytes above 127.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string FileError::Text() const { return op_ + " " + path_ + ": " + ErrnoText(errno_); }

std::string SyscallError::Text() const { return op_ + ": " + ErrnoText(errno_); }

Error NewError(std::string text) {
  // The empty cause makes PlainError print the text alone.
  return Error(std::make_shared<PlainError>(std::move(text), Error()));
}

Error Wrap(Error cause, std::string context) {
  return Error(std::make_shared<PlainError>(std::move(context), std::move(cause)));
}

Error NewFileError(std::string op, std::string path, int err) {
  return Error(std::make_shared<FileError>(std::move(op), std::move(path), err));
}

Error NewSyscallError(std::string op, int err) {
  return Error(std::make_shared<SyscallError>(std::move(op), err));
}

Error NewParserError(ParserError::Kind kind, std::string text) {
  return Error(std::make_shared<ParserError>(kind, std::move(text)));
}

Error NewTransportError(std::string text, bool connRefused) {
  return Error(std::make_shared<TransportError>(std::move(text), connRefused));
}

bool IsErrno(const Error& err, int errnum) {
  // As inspects only the outermost node, so a FileError wrapped by Wrap does not match.
  const auto* fe = err.As<FileError>();
  return fe != nullptr && fe->Errno() == errnum;
}

}  // namespace hx::common
