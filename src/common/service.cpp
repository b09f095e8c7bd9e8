/*
 * Implements the installed-client service calls as HTTP requests against BaseUrl, along with the
 * pure text helpers they use. Reads go through getRecord, which hands the reply body to the
 * matching ReadRecord. Writes send a record serialized by WriteRecord. Some failures are
 * recognized by text inside the error and replaced with plainer messages. Access-type words are
 * translated from the service's form on read and into it on write.
 */
#include "common/service.h"

#include <cerrno>
#include <cstdlib>

#include "common/client.h"
#include "common/fatalError.h"
#include "common/http.h"
#include "common/records_json.h"

namespace hx::common {
namespace {

// Reads a whole signed decimal: optional sign, at least one digit, within 64 bits.
bool parseInt64(const std::string& text, int64_t& out) {
  // A leading sign is skipped before the digit check. A bare "+" or an empty text has no digits
  // and is refused.
  size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (text.size() == digits) return false;
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  // strtoll reports overflow through errno, so "9223372036854775808" is refused. errno is cleared
  // first so that a stale ERANGE does not trigger this.
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

template <class Rec>
Result<Rec> getRecord(const InstalledClient& c, const std::string& uri, const std::string& what) {
  Rec rec;
  HX_RETURN_IF_ERROR(genericGet(c.BaseUrl, uri, what, [&rec](std::string_view body) { return ReadRecord(body, rec); }));
  return rec;
}

bool textContains(const Error& err, const char* needle) { return err.Text().find(needle) != std::string::npos; }

}  // namespace

ServerAddress SplitServerAddress(const std::string& spAddress) {
  ServerAddress a;
  // The split is at the last colon. "host:8443" gives the name "host" and port 8443, while
  // "host:abc" keeps the name and the default port 443.
  size_t colon = spAddress.rfind(':');
  if (colon == std::string::npos) {
    a.Name = spAddress;
    return a;
  }
  a.Name = spAddress.substr(0, colon);
  int64_t port;
  if (parseInt64(spAddress.substr(colon + 1), port)) a.Port = port;
  return a;
}

std::string QueryEscape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits come first, then the low four: '/' (0x2F) becomes "%2F".
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string AccessTypeFromService(const std::string& word) {
  if (word == "CUSTOM") return "password";
  if (word == "STORAGE_PLATFORM") return "platform";
  return "";
}

Result<ClientInfo> InstalledClient::GetClientInfo() const {
  return getRecord<ClientInfo>(*this, "api/v1/info", "client info");
}

Result<AccountInfo> InstalledClient::GetAccountInfo() const {
  auto info = getRecord<AccountInfo>(*this, "api/v1/account", "account info");
  // An error whose text holds "(404 " is read as having no account.
  if (!info.ok() && textContains(info.error(), "(404 ")) return NewError("No account configured");
  return info;
}

Result<std::string> InstalledClient::Backup() const {
  return genericPost(BaseUrl, "api/v1/backups", "backup", std::nullopt);
}

Result<std::string> InstalledClient::InsightScan() const {
  return genericPost(BaseUrl, "api/v1/scans", "scan", std::nullopt);
}

Result<FullSystemBackupModel> InstalledClient::GetFullSystemBackup() const {
  return getRecord<FullSystemBackupModel>(*this, "api/v1/fsr", "getting full system backup configuration");
}

Status InstalledClient::SetFullSystemBackup(const FullSystemBackupModel& info) const {
  return genericPost(BaseUrl, "api/v1/fsr", "setting full system backup configuration", WriteRecord(info)).error();
}

Result<std::string> InstalledClient::Import(Instant backupTimestamp, const std::string& importRoot) const {
  // An instant outside the years 0000..9999 is refused before any request is sent.
  auto when = FormatRFC3339UTC(backupTimestamp);
  if (!when.ok()) return CausedFatal(ExitError, when.error(), "Error submitting import");
  std::string uri =
      Sprintf("api/v1/backups/import?backupDate=%s&root=%s", QueryEscape(*when), QueryEscape(importRoot));
  return genericPost(BaseUrl, uri, "import", std::nullopt);
}

Result<std::string> InstalledClient::UpdateCheck() const {
  auto id = genericPost(BaseUrl, "api/v1/updates", "update check", std::nullopt);
  if (!id.ok() && textContains(id.error(), "(503 ")) return NewError("Update check disabled on service");
  return id;
}

Result<RemoteTunnelInfo> InstalledClient::GetRemoteTunnelInfo() const {
  HX_ASSIGN_OR_RETURN(RemoteTunnelInfo info, getRecord<RemoteTunnelInfo>(*this, "api/v1/remote", "remote tunnel info"));
  // A word the service sends that is not known here becomes "".
  info.AccessType = AccessTypeFromService(info.AccessType);
  return info;
}

Status InstalledClient::SetRemoteTunnelInfo(RemoteTunnelInfo& info) const {
  // A disabled tunnel, or one using platform access, is sent as STORAGE_PLATFORM with no password.
  // info is changed in place, so afterwards the caller holds the service's words.
  if (!info.Enabled || info.AccessType == "platform") {
    info.AccessType = "STORAGE_PLATFORM";
    info.Password.clear();
  } else if (info.AccessType == "password") {
    info.AccessType = "CUSTOM";
  } else {
    // Any other caller word, including "", is refused and nothing is sent.
    return NewError("Invalid access type " + info.AccessType);
  }
  return genericPut(BaseUrl, "api/v1/remote", "remote tunnel info", WriteRecord(info)).error();
}

Result<std::string> InstalledClient::CreateAccount(const std::string& spAddress, const std::string& group,
                                                   const std::string& createKey, const std::string& accountName,
                                                   const std::string& accountPassword,
                                                   const std::string& encryptionKey) const {
  ServerAddress addr = SplitServerAddress(spAddress);
  // An address without a usable port is sent with 443.
  createAccountInfo rec{addr.Name, addr.Port, group, createKey, accountName, accountPassword, encryptionKey};
  return genericPost(BaseUrl, "api/v1/account/create", "create account", WriteRecord(rec));
}

Result<std::string> InstalledClient::ReconnectAccount(const std::string& spAddress, const std::string& group,
                                                      const std::string& accountName,
                                                      const std::string& accountPassword,
                                                      const std::string& encryptionKey, bool restoreWorkspace) const {
  ServerAddress addr = SplitServerAddress(spAddress);
  reconnectAccountInfo rec{addr.Name, addr.Port, group, accountName, accountPassword, encryptionKey, restoreWorkspace};
  return genericPost(BaseUrl, "api/v1/account/reconnect", "reconnect account", WriteRecord(rec));
}

}  // namespace hx::common
