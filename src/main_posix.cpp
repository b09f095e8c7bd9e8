#include <cstdio>
#include <string>
#include <vector>

#include "cli/main.h"
#include "common/daemon.h"
#include "common/fatalError.h"
#include "common/misc.h"
#include "daemon/main.h"
#include "gui/main.h"

int main(int argc, char** argv) {
  hx::common::DaemonCheck();
  std::string name = hx::common::BinName();
  std::vector<std::string> args(argv, argv + argc);
  // Started with no words at all: the program name stands in for the first one.
  if (args.empty()) args.push_back(name);
  if (name == "halcyonixd") {
    hx::daemon::Main(args);
  } else if (name == "halcyonixcli") {
    hx::cli::Main(args);
  } else if (name == "halcyonixgui") {
    hx::gui::Main(args);
  } else {
    std::fputs("Must be invoked as halcyonixcli, halcyonixgui or halcyonixd\n", stderr);
    hx::common::Exit(hx::common::ExitInvalidConfig);
  }
  hx::common::Exit(hx::common::ExitOk);
}
