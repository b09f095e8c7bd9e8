#pragma once

#include <vector>

#include "cli/state.h"

namespace hx::cli {

// One row of the command table.
struct CommandSpec {
  const char* name;              // the command word, compared exactly
  const char* shortDescription;  // listed on the program's help page
  const char* longDescription;   // shown on the command's own help page
  bool hidden;                   // runs when named, never listed or suggested
  CommandFn run;
};

// The command functions, one per cmd<Name>.cpp.
common::Status cmdAbout(const std::vector<std::string>& args, Context& ctx);
common::Status cmdBackup(const std::vector<std::string>& args, Context& ctx);
common::Status cmdCheckUpdate(const std::vector<std::string>& args, Context& ctx);
common::Status cmdCreateAccount(const std::vector<std::string>& args, Context& ctx);
common::Status cmdFullSystemBackup(const std::vector<std::string>& args, Context& ctx);
common::Status cmdImport(const std::vector<std::string>& args, Context& ctx);
common::Status cmdInsightScan(const std::vector<std::string>& args, Context& ctx);
common::Status cmdReconnectAccount(const std::vector<std::string>& args, Context& ctx);
common::Status cmdRemoteTunnel(const std::vector<std::string>& args, Context& ctx);
common::Status cmdShowAccount(const std::vector<std::string>& args, Context& ctx);
common::Status cmdShowFullSystemBackup(const std::vector<std::string>& args, Context& ctx);
common::Status cmdShowRemoteTunnel(const std::vector<std::string>& args, Context& ctx);

// Each defined beside its command function, in cmd<Name>.cpp.
extern const CommandSpec aboutCommand;
extern const CommandSpec backupCommand;
extern const CommandSpec checkUpdateCommand;
extern const CommandSpec createAccountCommand;
extern const CommandSpec fullSystemBackupCommand;
extern const CommandSpec importCommand;
extern const CommandSpec insightScanCommand;
extern const CommandSpec reconnectAccountCommand;
extern const CommandSpec remoteTunnelCommand;
extern const CommandSpec showAccountCommand;
extern const CommandSpec showFullSystemBackupCommand;
extern const CommandSpec showRemoteTunnelCommand;

// All twelve, in name order: the order of every list and of the help page.
const std::vector<const CommandSpec*>& Commands();

}  // namespace hx::cli
