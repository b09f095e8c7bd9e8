#include "cli/console.h"

#include <cerrno>
#include <unistd.h>

namespace hx::cli {

const common::Error InputEOF = common::NewError("EOF");

InputReader::InputReader(int fd) : fd_(fd) {}

InputReader InputReader::Scripted(std::string bytes) {
  InputReader r(-1);
  r.scripted_ = std::move(bytes);
  return r;
}

common::Result<std::string> InputReader::ReadLine() {
  std::string line;
  for (;;) {
    auto b = ReadByte();
    if (!b.ok()) return b.error();
    line.push_back(static_cast<char>(*b));
    if (*b == '\n') return line;
  }
}

common::Result<unsigned char> InputReader::ReadByte() {
  if (fd_ < 0) {
    if (pos_ == scripted_.size()) return InputEOF;
    return static_cast<unsigned char>(scripted_[pos_++]);
  }
  char b;
  ssize_t n;
  do {
    n = ::read(fd_, &b, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return common::NewSyscallError("read", errno);
  if (n == 0) return InputEOF;
  return static_cast<unsigned char>(b);
}

Console& StdConsole() {
  static InputReader in(STDIN_FILENO);
  static Console console{in, stdout};
  return console;
}

void Write(Console& c, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), c.out);
  std::fflush(c.out);
}

}  // namespace hx::cli
