#include "cli/console.h"

#include <cerrno>
#include <unistd.h>

namespace hx::cli {

const common::Error InputEOF = common::NewError("EOF");

namespace {
constexpr size_t kReadChunk = 4096;
}

InputReader::InputReader(int fd) : fd_(fd) {}

InputReader InputReader::Scripted(std::string bytes) {
  InputReader r(-1);
  r.buf_ = std::move(bytes);
  return r;
}

common::Status InputReader::fill() {
  if (fd_ < 0) return InputEOF;
  buf_.erase(0, pos_);  // keep only the unread bytes
  pos_ = 0;
  char chunk[kReadChunk];
  ssize_t n;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return common::NewSyscallError("read", errno);
  if (n == 0) return InputEOF;
  buf_.append(chunk, static_cast<size_t>(n));
  return {};
}

common::Result<std::string> InputReader::ReadLine() {
  size_t scanned = pos_;
  for (;;) {
    size_t nl = buf_.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string line = buf_.substr(pos_, nl + 1 - pos_);
      pos_ = nl + 1;
      return line;
    }
    size_t unread = buf_.size() - pos_;
    auto st = fill();
    if (!st.ok()) {
      pos_ = buf_.size();  // a partial line is never used
      return st.error();
    }
    scanned = pos_ + unread;
  }
}

common::Result<unsigned char> InputReader::ReadByte() {
  if (pos_ == buf_.size()) {
    auto st = fill();
    if (!st.ok()) return st.error();
  }
  return static_cast<unsigned char>(buf_[pos_++]);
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
