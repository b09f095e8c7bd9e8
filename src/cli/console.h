#pragma once

#include <cstdio>
#include <string>

#include "common/error.h"

namespace hx::cli {

// The error of input that ends before what was asked for: text "EOF", compared by identity.
extern const common::Error InputEOF;

// Standard input for every prompt, shared by all of them. It takes one byte per read and never
// reads past the line end or secret end it returns: answers piped on one stream reach the
// prompts in order, and whatever follows stays unread for the next reader, such as the program
// that runs after this one on the same input.
class InputReader {
 public:
  explicit InputReader(int fd);
  // Serves these bytes, then end of input.
  static InputReader Scripted(std::string bytes);

  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  InputReader(InputReader&&) = default;

  // The descriptor read, -1 for scripted bytes.
  int Fd() const { return fd_; }

  // The next line with its line feed. Input that ends before a line feed gives InputEOF and
  // the partial line is consumed.
  common::Result<std::string> ReadLine();
  common::Result<unsigned char> ReadByte();

 private:
  int fd_;
  std::string scripted_;
  size_t pos_ = 0;
};

// Where the prompts read and write.
struct Console {
  InputReader& in;
  FILE* out;
};

// Standard input (the one process-wide reader) and standard output.
Console& StdConsole();

// Writes the text in one piece and flushes; write errors are ignored.
void Write(Console& c, const std::string& text);

}  // namespace hx::cli
