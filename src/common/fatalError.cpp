/*
 * Builds FatalError values and turns any Error into an exit code and a process exit.
 * HandleGlobalError prints the text first; SilentHandleGlobalError does not.
 */
#include "common/fatalError.h"

#include <cstdio>
#include <cstdlib>

namespace hx::common {

// Created once during static initialization; Error::Is compares node identity, so only copies of
// this value match.
const Error ProcessNotFound = NewError("Process not found");

Error Fatal(int exitCode, std::string msg) {
  return Error(std::make_shared<FatalError>(exitCode, std::move(msg), Error()));
}

Error CausedFatal(int exitCode, Error cause, std::string msg) {
  if (cause.As<FatalError>() != nullptr) return cause;
  return Error(std::make_shared<FatalError>(exitCode, std::move(msg), std::move(cause)));
}

int ExitCodeFor(const Error& err) {
  if (const auto* pe = err.As<ParserError>()) {
    return pe->GetKind() == ParserError::Kind::Help ? ExitOk : ExitInvalidConfig;
  }
  // Only the outermost node is checked, so a FatalError wrapped by Wrap yields ExitError.
  if (const auto* fe = err.As<FatalError>()) return fe->ExitCode();
  return ExitError;
}

void Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void HandleGlobalError(const Error& err) {
  if (!err) return;
  if (err.As<ParserError>() == nullptr) {
    // A reply's body may be in the text: no second copy of it for the line's end.
    std::string text = err.Text();
    // Flushing stdout first keeps earlier output ahead of the error when both streams share a
    // terminal.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
  }
  Exit(ExitCodeFor(err));
}

void SilentHandleGlobalError(const Error& err) {
  if (!err) return;
  Exit(ExitCodeFor(err));
}

}  // namespace hx::common
