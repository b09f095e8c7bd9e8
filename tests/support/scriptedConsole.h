/*
 * Wraps cli::Console around a scripted InputReader and an open_memstream buffer, so a test
 * supplies input bytes and reads back everything written.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/console.h"

namespace hx::test {

// A console that serves scripted input bytes and captures what is written.
class ScriptedConsole {
 public:
  explicit ScriptedConsole(std::string input)
      : in_(cli::InputReader::Scripted(std::move(input))),
        out_(::open_memstream(&buf_, &len_)),
        console_{in_, out_} {}
  ~ScriptedConsole() {
    std::fclose(out_);
    std::free(buf_);
  }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  cli::Console& get() { return console_; }
  // fflush brings buf_ and len_ up to date with everything written so far.
  std::string Output() {
    std::fflush(out_);
    return std::string(buf_, len_);
  }

 private:
  cli::InputReader in_;
  char* buf_ = nullptr;
  size_t len_ = 0;
  FILE* out_;
  // console_ is declared after in_ and out_, so both are built before the console that is given
  // them.
  cli::Console console_;
};

}  // namespace hx::test
