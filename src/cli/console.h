#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/byteReader.h"
#include "common/error.h"

namespace hx::cli {

// The error of input that ends before what was asked for: text "EOF", compared by identity.
extern const common::Error InputEOF;

// Standard input for every prompt, shared by all of them. Lines and bytes are taken one byte
// per read, never past the line end or secret end it returns: answers piped on one stream reach the
// prompts in order, and whatever follows stays unread for the next reader, such as the program
// that runs after this one on the same input.
class InputReader : public ByteReader {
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
  // As much as one read brings, 0 at the end of input: for a reader that takes everything, such
  // as a response file given as standard input.
  common::Result<size_t> Read(char* buf, size_t len) override;

  // A line just ended at CR: further CRs and one LF directly after it belong to that line end
  // (CR LF, or CR CR LF from a file converted twice), so the next read drops them. They are
  // not looked for now, as that could wait for input that never comes.
  void SkipLineEndAfterCR() { skipLineEnd_ = true; }

 private:
  common::Result<unsigned char> readOne();

  int fd_;
  std::string scripted_;
  size_t pos_ = 0;
  bool skipLineEnd_ = false;
};

// Where the prompts read and write.
struct Console {
  InputReader& in;
  FILE* out;
};

// True when the file at path is standard input itself (same device and inode) and standard
// input is open for reading.
bool IsReadableStandardInput(const std::string& path);

// The lowest descriptor of this process open only for writing whose file is the one at path,
// unless that is a regular file. Opened again by path, such a file would be read from its other
// end: of a pipe, that is what this process writes to, and the read would never end.
std::optional<int> WriteOnlyDescriptorOf(const std::string& path);

// Standard input (the one process-wide reader) and standard output.
Console& StdConsole();

// Writes the text in one piece and flushes; write errors are ignored.
void Write(Console& c, const std::string& text);

}  // namespace hx::cli
