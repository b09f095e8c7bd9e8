#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

inline constexpr int ExitOk = 0;
inline constexpr int ExitInvalidConfig = 1;
inline constexpr int ExitError = 2;
inline constexpr int ExitAborted = 3;
inline constexpr int ExitInvalidResponse = 4;
inline constexpr int ExitServiceNotRunning = 5;
inline constexpr int ExitAlreadyRunning = 6;
inline constexpr int ExitNotRunning = 7;
inline constexpr int ExitInvalidUsage = 8;

// An error that carries the exit code the process is to end with.
class FatalError : public ErrorNode {
 public:
  FatalError(int exitCode, std::string msg, Error cause)
      : exitCode_(exitCode), msg_(std::move(msg)), cause_(std::move(cause)) {}
  std::string Text() const override { return cause_ ? msg_ + " (" + cause_.Text() + ")" : msg_; }
  int ExitCode() const { return exitCode_; }
  const std::string& Message() const { return msg_; }
  const Error& Cause() const { return cause_; }

 private:
  int exitCode_;
  std::string msg_;
  Error cause_;
};

Error Fatal(int exitCode, std::string msg);
// A cause that already is a FatalError is returned unchanged: the innermost code and text win.
Error CausedFatal(int exitCode, Error cause, std::string msg);

template <class... Args>
Error Fatalf(int exitCode, const std::string& format, const Args&... args) {
  return Fatal(exitCode, Sprintf(format, args...));
}

template <class... Args>
Error CausedFatalf(int exitCode, Error cause, const std::string& format, const Args&... args) {
  if (cause.As<FatalError>() != nullptr) return cause;
  return CausedFatal(exitCode, std::move(cause), Sprintf(format, args...));
}

// The exit code an error ends the process with (parser help 0, other parser errors 1,
// fatal errors their own, anything else 2).
int ExitCodeFor(const Error& err);

// No error: return. Otherwise print the text (not for parser errors) and exit.
void HandleGlobalError(const Error& err);
// The same decisions, printing nothing.
void SilentHandleGlobalError(const Error& err);

// Flushes the standard streams and ends the process.
[[noreturn]] void Exit(int code);

// "Process not found": one shared value, recognised by identity.
extern const Error ProcessNotFound;

}  // namespace hx::common
