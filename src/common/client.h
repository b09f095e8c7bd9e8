#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/records.h"
#include "common/rfc3339.h"

namespace hx::common {

// Where the installed backup client lives and how to reach its service. Built once per
// process and never changed afterwards.
class InstalledClient {
 public:
  std::string InstallDir;
  std::string ConfigDir;
  std::string DataDir;
  std::string RunDir;
  std::string LogDir;
  std::string OsGroup;
  int64_t OsGroupId = 0;
  std::string BaseUrl;

  // Prepares RunDir (mode 0775, the installation's group); problems are only logged.
  void CreateRunDir() const;

  // Service operations; each is one request to BaseUrl + path.
  Result<ClientInfo> GetClientInfo() const;
  Result<AccountInfo> GetAccountInfo() const;
  Result<std::string> Backup() const;
  Result<std::string> InsightScan() const;
  Result<FullSystemBackupModel> GetFullSystemBackup() const;
  Status SetFullSystemBackup(const FullSystemBackupModel& info) const;
  // Refuses, before any request, an instant outside the four-digit years in UTC.
  Result<std::string> Import(Instant backupTimestamp, const std::string& importRoot) const;
  Result<std::string> UpdateCheck() const;
  Result<RemoteTunnelInfo> GetRemoteTunnelInfo() const;
  // Rewrites info in place to what is sent.
  Status SetRemoteTunnelInfo(RemoteTunnelInfo& info) const;
  Result<std::string> CreateAccount(const std::string& spAddress, const std::string& group,
                                    const std::string& createKey, const std::string& accountName,
                                    const std::string& accountPassword,
                                    const std::string& encryptionKey) const;
  Result<std::string> ReconnectAccount(const std::string& spAddress, const std::string& group,
                                       const std::string& accountName,
                                       const std::string& accountPassword,
                                       const std::string& encryptionKey, bool restoreWorkspace) const;
  // Follows a task to its end with a progress line on standard output.
  Status WaitForTask(const std::string& taskId) const;
};

// Launchers: installation-directory override and folder suffix; no service address.
Result<InstalledClient> NewInstalledClient(const std::string& installDirOverride,
                                           const std::string& suffix);
// Client: URL override (used unchanged) and installation-directory override.
Result<InstalledClient> NewInstalledAPIClient(const std::string& urlOverride,
                                              const std::string& installDirOverride);

}  // namespace hx::common
