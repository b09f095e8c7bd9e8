#pragma once

#include <string>
#include <vector>

#include "support/fakeservice.h"
#include "support/installation.h"
#include "support/process.h"

namespace hx::test {

// An installation whose webserver.json points at a fake service, with halcyonixcli in bin/.
class CliInstallation {
 public:
  explicit CliInstallation(const FakeService& service);

  // Runs halcyonixcli with these words after the program name.
  RunResult Run(const std::vector<std::string>& args, RunOptions opts = {}) const;
  // Writes a response file into the installation and returns its path.
  std::string ResponseFile(const std::string& name, const std::string& json);
  Installation& installation() { return inst_; }

 private:
  Installation inst_;
  std::string cli_;
};

}  // namespace hx::test
