#pragma once

#include <string>
#include <vector>

#include "cli/responses.h"
#include "common/client.h"
#include "common/cmdline.h"
#include "common/error.h"

namespace hx::cli {

// The global options; every option is accepted before or after the command word.
struct CliOptions {
  std::string Url;         // -u, --url
  std::string InstallDir;  // -d, --installdir
  std::string Response;    // -r, --response
  bool Quiet = false;      // -q, --quiet: stored; nothing reads it yet
  int Verbose = 0;         // -v, --verbose, counted
};

// Process-wide state of the client. The options are filled by the parser; the installed
// client and the answers are set by doCommand before a command runs and kept to the end.
extern CliOptions options;
// Made before Main runs, over `options`, with every command registered.
extern common::Parser parser;
extern common::InstalledClient installedClient;
extern Responses responses;

// What a command works with: the state above, handed over explicitly.
struct Context {
  const CliOptions& options;
  const common::InstalledClient& client;
  Responses& responses;
};

// A command's own work: its argument words in, an error or none out.
using CommandFn = common::Status (*)(const std::vector<std::string>& args, Context& ctx);

// The set-up every command runs through: verbosity, installed client, response file,
// then the command itself.
common::Status doCommand(CommandFn cmd, const std::vector<std::string>& args);

}  // namespace hx::cli
