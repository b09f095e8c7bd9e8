/*
 * Plain data records exchanged with the service; the JSON member names they are read and written
 * under are set by the binders and writers in records_json.cpp, where they often differ from these
 * field names.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx::common {

// Records exchanged with the service. Field order is the JSON member order when sent.

struct ClientJavaInfo {
  std::string Version;
};

struct ClientInfo {
  std::string Version;
  std::string BrandId;
  ClientJavaInfo Java;
};

struct AccountInfo {
  std::string AccountServer;
  std::string StorageServer;
  std::string Group;
  std::string Name;
  std::string MirrorServer;
  std::vector<std::string> SlaveServers;
};

struct Enabled {
  bool Enabled = false;
};

struct FullSystemBackupModel {
  struct Enabled UserModel;
};

struct RemoteTunnelInfo {
  // Goes out and comes back as "remoteManagementEnabled".
  bool Enabled = false;
  std::string AccessType;
  std::string Password;
};

struct createAccountInfo {
  std::string ServerName;
  int64_t ServerPort = 0;
  std::string GroupName;
  std::string CreateKey;
  std::string AccountName;
  std::string AccountPassword;
  std::string EncryptionKey;
};

struct reconnectAccountInfo {
  std::string ServerName;
  int64_t ServerPort = 0;
  std::string GroupName;
  std::string AccountName;
  std::string AccountPassword;
  std::string EncryptionKey;
  bool RestoreWorkspace = false;
};

struct TaskProgress {
  std::string Message;
};

struct ActiveTaskStatus {
  TaskProgress AllProgress;
  std::string StatusString;
};

struct TaskStatus {
  // Read from the member "type".
  std::string Typ;
  ActiveTaskStatus Value;
};

struct TaskError {
  std::string Message;
};

struct TaskResult {
  // Empty unless the reading binder asks for an Error object; its lambda creates the value on
  // demand.
  std::optional<TaskError> Error;
};

}  // namespace hx::common
