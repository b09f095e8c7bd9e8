#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/error.h"

namespace hx::common {

// One declared option. The target's type gives the kind: bool* a flag, int* a flag counted on
// every occurrence, std::string* an option taking one value (the last one given wins).
struct Option {
  char shortName = 0;       // 0: no short form
  std::string longName;     // empty: no long form
  std::string valueName;    // shown as "=<valueName>" on the help page, text options only
  std::string description;
  std::variant<bool*, int*, std::string*> target;
};

// A command selected by the first plain word.
struct Command {
  std::string name;
  std::string shortDescription;  // on the program's help page
  std::string longDescription;   // on the command's own help page
  bool hidden = false;           // runs when named, but is never listed or suggested
  std::function<Status(const std::vector<std::string>& args)> execute;
};

// Reads a command line against declared options and, when any are registered, commands.
// Prints every error it returns, followed by a line end: the help page on the output stream,
// everything else (a command's own error included) on the error stream.
class Parser {
 public:
  explicit Parser(std::vector<Option> options);

  void AddCommand(Command command);

  // Test seams: where output goes and the help page width (0: the terminal on standard input).
  void SetStreams(FILE* out, FILE* err);
  void SetWidth(int columns);

  // argv[0] names the program (its last path element appears on the help page) and is not parsed.
  // Without commands the result is the plain words in order. With commands the chosen command
  // runs with its argument words, and the result is those words, or the command's error unchanged.
  // Parse errors are ParserErrors: Kind::Help carrying the help page, Kind::Other otherwise.
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& argv);

 private:
  Error Fail(Error err);

  std::vector<Option> options_;
  std::vector<Command> commands_;
  FILE* out_ = stdout;
  FILE* err_ = stderr;
  int width_ = 0;
};

}  // namespace hx::common
