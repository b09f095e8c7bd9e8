#include <cstdio>
#include <string>
#include <vector>

#include "cli/main.h"
#include "common/daemon.h"
#include "common/fatalError.h"
#include "common/groupScope.h"
#include "common/misc.h"
#include "daemon/main.h"
#include "gui/main.h"

int main(int argc, char** argv) {
  hx::common::DaemonCheck();
  std::string name = hx::common::BinName();
  // The group the set-group-id bit lends serves only the GUI launcher, after its privilege check; the
  // name is the caller's choice (a link of any name to the file), so every other role gives it up
  // before it reads anything.
  if (name != "halcyonixgui") {
    if (hx::common::Status s = hx::common::DropBorrowedGroup(); !s.ok()) {
      std::fprintf(stderr, "%s\n", s.error().Text().c_str());
      hx::common::Exit(hx::common::ExitError);
    }
  }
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
