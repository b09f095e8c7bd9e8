/*
 * Lists, for each command record, its answer fields: the field's name, the member it fills and its
 * string attributes. Each Fields() builds its vector in a function-local static on the first call,
 * which C++ initialises once even with concurrent callers, and returns a reference to it that
 * stays valid for the program's life. The "validate" terms are comma-separated length bounds:
 * "len>=8,len<55" allows lengths 8 through 54. The entries keep the order in which they are
 * listed.
 */
#include "cli/answers.h"

namespace hx::cli {

// The two _Provided entries carry no attributes at all. ImportRoot's terms allow 2 through 249
// characters.
const std::vector<FieldDef<ImportCommand>>& ImportCommand::Fields() {
  using R = ImportCommand;
  static const std::vector<FieldDef<R>> fields = {
      {"BackupTimestamp", &R::BackupTimestamp,
       {{"prompt", "Backup Timestamp"}, {"response", "import_backup_timestamp"}}},
      {"BackupTimestamp_Provided", &R::BackupTimestamp_Provided, {}},
      {"ImportRoot", &R::ImportRoot,
       {{"prompt", "Root"}, {"response", "import_backup_root"}, {"validate", "len>=2,len<250"}}},
      {"ImportRoot_Provided", &R::ImportRoot_Provided, {}},
  };
  return fields;
}

// CreateKey is a password field with confirm set to false, while AccountPassword and EncryptionKey
// set confirm to true. AccountName needs 3 through 249 characters.
const std::vector<FieldDef<CreateAccountCommand>>& CreateAccountCommand::Fields() {
  using R = CreateAccountCommand;
  static const std::vector<FieldDef<R>> fields = {
      {"SPAddr", &R::SPAddr,
       {{"prompt", "Storage Platform Address"},
        {"response", "storage_platform_address"},
        {"validate", "len>=2,len<200"}}},
      {"Group", &R::Group,
       {{"prompt", "Backup Group"}, {"response", "group"}, {"validate", "len>=2,len<200"}}},
      {"CreateKey", &R::CreateKey,
       {{"prompt", "Account Create Key"},
        {"response", "create_key"},
        {"type", "password"},
        {"confirm", "false"},
        {"validate", "len>=2,len<200"}}},
      {"AccountName", &R::AccountName,
       {{"prompt", "Backup Account name"},
        {"response", "account_name"},
        {"validate", "len>=3,len<250"}}},
      {"AccountPassword", &R::AccountPassword,
       {{"prompt", "Backup Account password"},
        {"response", "account_password"},
        {"type", "password"},
        {"confirm", "true"},
        {"validate", "len>=4,len<255"}}},
      {"EncryptionKey", &R::EncryptionKey,
       {{"prompt", "Encryption Key"},
        {"response", "encryption_key"},
        {"type", "password"},
        {"confirm", "true"},
        {"validate", "len>=8,len<55"}}},
  };
  return fields;
}

// This has the same fields as CreateAccountCommand but no CreateKey. Both password fields set
// confirm to false, and RestoreWorkspace has no validate term.
const std::vector<FieldDef<ReconnectAccountCommand>>& ReconnectAccountCommand::Fields() {
  using R = ReconnectAccountCommand;
  static const std::vector<FieldDef<R>> fields = {
      {"SPAddr", &R::SPAddr,
       {{"prompt", "Storage Platform Address"},
        {"response", "storage_platform_address"},
        {"validate", "len>=2,len<200"}}},
      {"Group", &R::Group,
       {{"prompt", "Backup Group"}, {"response", "group"}, {"validate", "len>=2,len<200"}}},
      {"AccountName", &R::AccountName,
       {{"prompt", "Backup Account name"},
        {"response", "account_name"},
        {"validate", "len>=3,len<250"}}},
      {"AccountPassword", &R::AccountPassword,
       {{"prompt", "Backup Account password"},
        {"response", "account_password"},
        {"type", "password"},
        {"confirm", "false"},
        {"validate", "len>=4,len<255"}}},
      {"EncryptionKey", &R::EncryptionKey,
       {{"prompt", "Encryption Key"},
        {"response", "encryption_key"},
        {"type", "password"},
        {"confirm", "false"},
        {"validate", "len>=8,len<55"}}},
      {"RestoreWorkspace", &R::RestoreWorkspace,
       {{"prompt", "Restore workspace"}, {"response", "restore_workspace"}}},
  };
  return fields;
}

// There is a single field with only a prompt and a response, and no validate term.
const std::vector<FieldDef<FullSystemBackupEnabled>>& FullSystemBackupEnabled::Fields() {
  using R = FullSystemBackupEnabled;
  static const std::vector<FieldDef<R>> fields = {
      {"Enabled", &R::Enabled,
       {{"prompt", "Enable full system backup"}, {"response", "full_system_backup"}}},
  };
  return fields;
}

// This has the same shape as FullSystemBackupEnabled, with its own response key.
const std::vector<FieldDef<RemoteTunnelEnabled>>& RemoteTunnelEnabled::Fields() {
  using R = RemoteTunnelEnabled;
  static const std::vector<FieldDef<R>> fields = {
      {"Enabled", &R::Enabled,
       {{"prompt", "Enable remote tunnel"}, {"response", "remote_tunnel_enabled"}}},
  };
  return fields;
}

// The enum attribute gives its choices as one comma-separated string: platform and password.
const std::vector<FieldDef<RemoteTunnelAccessType>>& RemoteTunnelAccessType::Fields() {
  using R = RemoteTunnelAccessType;
  static const std::vector<FieldDef<R>> fields = {
      {"AccessType", &R::AccessType,
       {{"prompt", "Access type"},
        {"response", "remote_tunnel_access_type"},
        {"enum", "platform,password"}}},
  };
  return fields;
}

// The response key keeps its capital P as written. The password needs 8 through 199 characters and
// sets confirm to true.
const std::vector<FieldDef<RemoteTunnelPassword>>& RemoteTunnelPassword::Fields() {
  using R = RemoteTunnelPassword;
  static const std::vector<FieldDef<R>> fields = {
      {"Password", &R::Password,
       {{"prompt", "Password"},
        {"response", "remote_tunnel_Password"},
        {"type", "password"},
        {"confirm", "true"},
        {"validate", "len>=8,len<200"}}},
  };
  return fields;
}

}  // namespace hx::cli
