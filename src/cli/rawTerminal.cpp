/*
 * Enter saves the terminal's settings before switching to raw mode; the object keeps that copy and
 * puts it back once, through Restore or the destructor.
 */
#include "cli/rawTerminal.h"

#include <cerrno>
#include <unistd.h>

namespace hx::cli {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

common::Result<RawTerminal> RawTerminal::Enter(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return common::NewSyscallError("tcgetattr", errno);
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return common::NewSyscallError("tcsetattr", errno);
  return RawTerminal(fd, saved);
}

RawTerminal::RawTerminal(RawTerminal&& other) noexcept : fd_(other.fd_), saved_(other.saved_) {
  // A moved-from object holds -1, so only the new owner restores the settings.
  other.fd_ = -1;
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  if (fd_ < 0) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

}  // namespace hx::cli
