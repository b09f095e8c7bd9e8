/*
 * Implements the prompt input reader, which takes bytes one read at a time from a descriptor or
 * from a scripted string. It also holds the checks that relate a path to this process's standard
 * input or to its write-only descriptors. ReadLine and Read both pass through ReadByte while a
 * line-end skip is pending, so the skip applies whichever of them is called next.
 */
#include "cli/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "common/dirnames.h"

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
    // The byte is appended before the check, so the line keeps its line feed: input "ab\n" returns
    // "ab\n".
    line.push_back(static_cast<char>(*b));
    if (*b == '\n') return line;
  }
}

common::Result<unsigned char> InputReader::ReadByte() {
  auto b = readOne();
  if (skipLineEnd_) {
    skipLineEnd_ = false;
    while (b.ok() && *b == '\r') b = readOne();
    if (b.ok() && *b == '\n') b = readOne();
  }
  return b;
}

common::Result<size_t> InputReader::Read(char* buf, size_t len) {
  if (len == 0) return size_t{0};
  // A pending skip must go through ReadByte, and scripted input has no descriptor, so both return
  // one byte per call. InputEOF becomes 0, as ByteReader requires.
  if (skipLineEnd_ || fd_ < 0) {
    auto b = ReadByte();
    if (!b.ok()) return b.error().Is(InputEOF) ? common::Result<size_t>(size_t{0}) : b.error();
    buf[0] = static_cast<char>(*b);
    return size_t{1};
  }
  ssize_t n;
  do {
    n = ::read(fd_, buf, len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return common::NewSyscallError("read", errno);
  return static_cast<size_t>(n);
}

common::Result<unsigned char> InputReader::readOne() {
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

bool IsReadableStandardInput(const std::string& path) {
  struct stat file, in;
  if (::stat(path.c_str(), &file) != 0 || ::fstat(STDIN_FILENO, &in) != 0) return false;
  int mode = ::fcntl(STDIN_FILENO, F_GETFL);
  // Write-only standard input counts as unreadable even when it is the same file.
  if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) return false;
  return file.st_dev == in.st_dev && file.st_ino == in.st_ino;
}

namespace {

// This process's open descriptors; the standard three where they cannot be listed.
std::vector<int> openDescriptors() {
  const std::vector<int> standard{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  auto dir = common::OpenFolder("/dev/fd");
  if (!dir.ok()) return standard;
  auto names = common::ReadDirNames(*dir, "/dev/fd");
  if (!names.ok()) return standard;
  std::vector<int> fds;
  for (const auto& name : *names) {
    int fd = -1;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
    // Only names that are wholly a number count.
    if (ec == std::errc() && end == name.data() + name.size()) fds.push_back(fd);
  }
  // Sorted, so WriteOnlyDescriptorOf meets the lowest descriptor first.
  std::sort(fds.begin(), fds.end());
  return fds;
}

}  // namespace

std::optional<int> WriteOnlyDescriptorOf(const std::string& path) {
  struct stat file;
  if (::stat(path.c_str(), &file) != 0 || S_ISREG(file.st_mode)) return std::nullopt;
  for (int fd : openDescriptors()) {
    struct stat held;
    if (::fstat(fd, &held) != 0 || held.st_dev != file.st_dev || held.st_ino != file.st_ino) continue;
    int mode = ::fcntl(fd, F_GETFL);
    if (mode >= 0 && (mode & O_ACCMODE) == O_WRONLY) return fd;
  }
  return std::nullopt;
}

Console& StdConsole() {
  // Built on the first call and shared by every later caller, so all prompts use one reader and
  // its pending line-end state.
  static InputReader in(STDIN_FILENO);
  static Console console{in, stdout};
  return console;
}

void Write(Console& c, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), c.out);
  std::fflush(c.out);
}

}  // namespace hx::cli
