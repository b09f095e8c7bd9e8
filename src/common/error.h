#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <fmt/printf.h>

namespace hx::common {

// An immutable error node; Error is a cheap, nullable, copyable handle to one.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Text() const = 0;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  explicit operator bool() const { return node_ != nullptr; }
  std::string Text() const { return node_ ? node_->Text() : std::string(); }

  // The node as a given kind, or nullptr.
  template <class T>
  const T* As() const {
    return dynamic_cast<const T*>(node_.get());
  }
  // Identity, for sentinel errors.
  bool Is(const Error& other) const { return node_ && node_ == other.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Plain error: "context: cause" when it has a cause, else the text alone.
class PlainError : public ErrorNode {
 public:
  PlainError(std::string msg, Error cause) : msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string Text() const override { return cause_ ? msg_ + ": " + cause_.Text() : msg_; }
  const std::string& Message() const { return msg_; }
  const Error& Cause() const { return cause_; }

 private:
  std::string msg_;
  Error cause_;
};

// A failed system call on a path: "open /p: no such file or directory".
class FileError : public ErrorNode {
 public:
  FileError(std::string op, std::string path, int err)
      : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string Text() const override;
  const std::string& Op() const { return op_; }
  const std::string& Path() const { return path_; }
  int Errno() const { return errno_; }

 private:
  std::string op_, path_;
  int errno_;
};

// A failed system call without a path: "pipe: too many open files".
class SyscallError : public ErrorNode {
 public:
  SyscallError(std::string op, int err) : op_(std::move(op)), errno_(err) {}
  std::string Text() const override;
  int Errno() const { return errno_; }

 private:
  std::string op_;
  int errno_;
};

// An error of the command-line parser; it has already been printed.
class ParserError : public ErrorNode {
 public:
  enum class Kind { Help, Other };
  ParserError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
  std::string text_;
};

// A failed HTTP transfer; remembers whether the direct connection was refused.
class TransportError : public ErrorNode {
 public:
  TransportError(std::string text, bool connRefused)
      : text_(std::move(text)), connRefused_(connRefused) {}
  std::string Text() const override { return text_; }
  bool ConnectionRefused() const { return connRefused_; }

 private:
  std::string text_;
  bool connRefused_;
};

Error NewError(std::string text);
Error Wrap(Error cause, std::string context);
Error NewFileError(std::string op, std::string path, int err);
Error NewSyscallError(std::string op, int err);
Error NewParserError(ParserError::Kind kind, std::string text);
Error NewTransportError(std::string text, bool connRefused);

// printf-style formatting of the product's message formats.
template <class... Args>
std::string Sprintf(const std::string& format, const Args&... args) {
  return fmt::sprintf(format, args...);
}

template <class... Args>
Error Errorf(const std::string& format, const Args&... args) {
  return NewError(Sprintf(format, args...));
}

// The C library's reason for errno, first letter lower-cased: "no such file or directory".
std::string ErrnoText(int err);

// True only for a file error carrying this errno.
bool IsErrno(const Error& err, int errnum);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}
  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  Error error() const { return err_; }

 private:
  Error err_;
};

using Status = Result<void>;

}  // namespace hx::common

#define HX_CONCAT_INNER(a, b) a##b
#define HX_CONCAT(a, b) HX_CONCAT_INNER(a, b)

// Returns the error of a Result<void> (or Status) expression early.
#define HX_RETURN_IF_ERROR(expr)                                   \
  do {                                                             \
    auto hx_status_ = (expr);                                      \
    if (!hx_status_.ok()) return ::hx::common::Error(hx_status_.error()); \
  } while (0)

// HX_ASSIGN_OR_RETURN(auto x, f()); binds the value or returns the error unchanged.
#define HX_ASSIGN_OR_RETURN(decl, expr) \
  HX_ASSIGN_OR_RETURN_IMPL(HX_CONCAT(hx_result_, __LINE__), decl, expr)
#define HX_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return tmp.error();              \
  decl = std::move(tmp).value()
