/*
 * Collects the command specs into one table, built on the first call. The returned reference stays
 * valid for the program's life, and the order written here is the listing order.
 */
#include "cli/commands.h"

namespace hx::cli {

const std::vector<const CommandSpec*>& Commands() {
  static const std::vector<const CommandSpec*> table = {
      &aboutCommand,
      &backupCommand,
      &checkUpdateCommand,
      &createAccountCommand,
      &fullSystemBackupCommand,
      &importCommand,
      &insightScanCommand,
      &reconnectAccountCommand,
      &remoteTunnelCommand,
      &showAccountCommand,
      &showFullSystemBackupCommand,
      &showRemoteTunnelCommand,
  };
  return table;
}

}  // namespace hx::cli
