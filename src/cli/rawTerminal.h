#pragma once

#include <termios.h>

#include "common/error.h"

namespace hx::cli {

bool IsTerminal(int fd);

// Raw mode on a terminal for as long as the object lives (or until Restore): no echo, no line
// editing, no signals from keys, each byte delivered as it comes. The earlier settings are put
// back on every path.
class RawTerminal {
 public:
  static common::Result<RawTerminal> Enter(int fd);

  RawTerminal(RawTerminal&& other) noexcept;
  RawTerminal& operator=(RawTerminal&&) = delete;
  RawTerminal(const RawTerminal&) = delete;
  ~RawTerminal();

  void Restore();

 private:
  RawTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}

  int fd_;
  termios saved_;
};

}  // namespace hx::cli
