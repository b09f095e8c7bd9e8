/*
 * Defines the process-wide state and builds the parser during static initialisation, binding each
 * global option to a field of options and each listed command to a handler.
 */
#include "cli/state.h"

#include "cli/commands.h"

namespace hx::cli {

CliOptions options;
common::InstalledClient installedClient;
Responses responses;

namespace {

common::Parser NewParser() {
  common::Parser p({
      {'u', "url", "URL", "base url of running service", &options.Url},
      {'d', "installdir", "dir", "halcyonix client installation directory", &options.InstallDir},
      {'r', "response", "file", "response file", &options.Response},
      {'q', "quiet", "", "do not prompt for answers", &options.Quiet},
      {'v', "verbose", "", "increase verbosity", &options.Verbose},
  });
  for (const CommandSpec* c : Commands()) {
    // Only the function pointer is captured, so every command's handler goes through doCommand's
    // shared set-up before the command's own work.
    CommandFn run = c->run;
    p.AddCommand({c->name, c->shortDescription, c->longDescription, c->hidden,
                  [run](const std::vector<std::string>& args) { return doCommand(run, args); }});
  }
  return p;
}

}  // namespace

common::Parser parser = NewParser();

}  // namespace hx::cli
