#pragma once

#include <string>
#include <vector>

#include "cli/input.h"
#include "common/rfc3339.h"

namespace hx::cli {

// The answer records of the commands. Each field is a question, asked in declaration order;
// a question is added by adding a field and its row in Fields().

struct ImportCommand {
  common::Timestamp BackupTimestamp;
  bool BackupTimestamp_Provided = false;
  std::string ImportRoot;
  bool ImportRoot_Provided = false;

  static const std::vector<FieldDef<ImportCommand>>& Fields();
};

struct CreateAccountCommand {
  std::string SPAddr;
  std::string Group;
  std::string CreateKey;
  std::string AccountName;
  std::string AccountPassword;
  std::string EncryptionKey;

  static const std::vector<FieldDef<CreateAccountCommand>>& Fields();
};

struct ReconnectAccountCommand {
  std::string SPAddr;
  std::string Group;
  std::string AccountName;
  std::string AccountPassword;
  std::string EncryptionKey;
  bool RestoreWorkspace = false;

  static const std::vector<FieldDef<ReconnectAccountCommand>>& Fields();
};

struct FullSystemBackupEnabled {
  bool Enabled = false;

  static const std::vector<FieldDef<FullSystemBackupEnabled>>& Fields();
};

struct RemoteTunnelEnabled {
  bool Enabled = false;

  static const std::vector<FieldDef<RemoteTunnelEnabled>>& Fields();
};

struct RemoteTunnelAccessType {
  std::string AccessType;

  static const std::vector<FieldDef<RemoteTunnelAccessType>>& Fields();
};

struct RemoteTunnelPassword {
  std::string Password;

  static const std::vector<FieldDef<RemoteTunnelPassword>>& Fields();
};

}  // namespace hx::cli
