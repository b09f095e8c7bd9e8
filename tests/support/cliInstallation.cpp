/*
 * Sets up an installation with halcyonixcli, group root and a webserver.json pointing at a fake
 * service's port, and runs the program against it.
 */
#include "support/cliInstallation.h"

namespace hx::test {

CliInstallation::CliInstallation(const FakeService& service) {
  cli_ = inst_.Install("halcyonixcli");
  inst_.SetupProperties({{"group", "root"}});
  inst_.Write("webserver.json", R"({"Address":"127.0.0.1","Protocol":"http","Port":)" +
                                    std::to_string(service.Port()) + "}");
}

RunResult CliInstallation::Run(const std::vector<std::string>& args, RunOptions opts) const {
  std::vector<std::string> argv{cli_};
  argv.insert(argv.end(), args.begin(), args.end());
  // A timeout of 60 becomes 30 and any other value passes unchanged, so even an explicit 60 runs
  // with 30.
  if (opts.timeoutSeconds == 60) opts.timeoutSeconds = 30;
  return RunProcess(argv, opts);
}

std::string CliInstallation::ResponseFile(const std::string& name, const std::string& json) {
  inst_.Write(name, json);
  return inst_.path(name);
}

}  // namespace hx::test
