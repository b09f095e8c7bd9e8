/*
 * Reads and writes the service's JSON records. Each record that is read has a binder function that
 * names the record and ties each JSON member to a field, nesting the binders of inner objects
 * through lambdas. readWith builds the binder on the caller's record and reads the body into it,
 * passing WhiteSpaceOnly as the rule for trailing text. Writing goes through JsonWriter by hand,
 * so each written record's member names and order are fixed there, and a member that is both read
 * and written needs its binder and its writer changed together.
 */
#include "common/records_json.h"

#include "common/jsonrecord.h"
#include "common/jsonwrite.h"

namespace hx::common {
namespace {

using json::Binder;

// The binder holds pointers into rec and lambdas that capture it, so rec must outlive Read; here
// both live only within this call.
template <class Rec>
Status readWith(std::string_view body, Rec& rec, Binder (*binderFor)(Rec&)) {
  return binderFor(rec).Read(body, json::Trailing::WhiteSpaceOnly);
}

Binder clientJavaInfo(ClientJavaInfo& r) {
  Binder b("common.ClientJavaInfo");
  b.String("Version", &r.Version);
  return b;
}

Binder clientInfo(ClientInfo& r) {
  Binder b("common.ClientInfo");
  b.String("Version", &r.Version).String("BrandId", &r.BrandId);
  // The inner binder is made only when the lambda is called, and it is made against the same
  // record through the captured reference.
  b.Object("Java", "common.ClientJavaInfo", [&r] { return clientJavaInfo(r.Java); });
  return b;
}

Binder accountInfo(AccountInfo& r) {
  Binder b("common.AccountInfo");
  b.String("AccountServer", &r.AccountServer)
      .String("StorageServer", &r.StorageServer)
      .String("Group", &r.Group)
      .String("Name", &r.Name)
      .String("MirrorServer", &r.MirrorServer)
      .StringList("SlaveServers", &r.SlaveServers);
  return b;
}

Binder enabled(Enabled& r) {
  Binder b("common.Enabled");
  b.Bool("enabled", &r.Enabled);
  return b;
}

Binder fullSystemBackup(FullSystemBackupModel& r) {
  Binder b("common.FullSystemBackupModel");
  // These members are lower camel case ("userModel", "enabled"), unlike the capitalised names of
  // ClientInfo.
  b.Object("userModel", "common.Enabled", [&r] { return enabled(r.UserModel); });
  return b;
}

Binder remoteTunnel(RemoteTunnelInfo& r) {
  Binder b("common.RemoteTunnelInfo");
  b.Bool("remoteManagementEnabled", &r.Enabled).String("accessType", &r.AccessType).String("password", &r.Password);
  return b;
}

Binder taskProgress(TaskProgress& r) {
  Binder b("common.TaskProgress");
  b.String("Message", &r.Message);
  return b;
}

Binder activeTaskStatus(ActiveTaskStatus& r) {
  Binder b("common.ActiveTaskStatus");
  b.Object("AllProgress", "common.TaskProgress", [&r] { return taskProgress(r.AllProgress); });
  b.String("StatusString", &r.StatusString);
  return b;
}

Binder taskStatus(TaskStatus& r) {
  Binder b("common.TaskStatus");
  b.String("type", &r.Typ);
  b.Object("Value", "common.ActiveTaskStatus", [&r] { return activeTaskStatus(r.Value); });
  return b;
}

Binder taskError(TaskError& r) {
  Binder b("common.TaskError");
  b.String("Message", &r.Message);
  return b;
}

Binder taskResult(TaskResult& r) {
  Binder b("common.TaskResult");
  // The optional is set only once the binder calls this lambda, which is how a record without an
  // Error can be told apart; a second call reuses the existing Error rather than resetting it.
  b.Object("Error", "common.TaskError", [&r] {
    if (!r.Error) r.Error.emplace();
    return taskError(*r.Error);
  });
  return b;
}

}  // namespace

// ClientJavaInfo, Enabled, TaskProgress and the others without an overload of their own are read
// only as objects nested in these records.
Status ReadRecord(std::string_view body, ClientInfo& rec) { return readWith(body, rec, clientInfo); }
Status ReadRecord(std::string_view body, AccountInfo& rec) { return readWith(body, rec, accountInfo); }
Status ReadRecord(std::string_view body, FullSystemBackupModel& rec) {
  return readWith(body, rec, fullSystemBackup);
}
Status ReadRecord(std::string_view body, RemoteTunnelInfo& rec) { return readWith(body, rec, remoteTunnel); }
Status ReadRecord(std::string_view body, TaskStatus& rec) { return readWith(body, rec, taskStatus); }
Status ReadRecord(std::string_view body, TaskResult& rec) { return readWith(body, rec, taskResult); }

std::string WriteRecord(const FullSystemBackupModel& rec) {
  JsonWriter w;
  // Two nested objects with one member each: the enabled flag under "userModel".
  w.BeginObject().Key("userModel").BeginObject().Key("enabled").Bool(rec.UserModel.Enabled).EndObject().EndObject();
  return w.Text();
}

std::string WriteRecord(const RemoteTunnelInfo& rec) {
  JsonWriter w;
  w.BeginObject().Key("remoteManagementEnabled").Bool(rec.Enabled).Key("accessType").String(rec.AccessType);
  // An empty Password is left out rather than sent as an empty string.
  if (!rec.Password.empty()) w.Key("password").String(rec.Password);
  w.EndObject();
  return w.Text();
}

// createAccountInfo has only a writer here. Several names differ from the fields: CreateKey goes
// out as "groupCreateKey" and EncryptionKey as "accountEncryptionKey", and ServerPort goes out as
// an integer.
std::string WriteRecord(const createAccountInfo& rec) {
  JsonWriter w;
  w.BeginObject()
      .Key("serverName").String(rec.ServerName)
      .Key("serverPort").Int(rec.ServerPort)
      .Key("groupName").String(rec.GroupName)
      .Key("groupCreateKey").String(rec.CreateKey)
      .Key("accountName").String(rec.AccountName)
      .Key("accountPassword").String(rec.AccountPassword)
      .Key("accountEncryptionKey").String(rec.EncryptionKey)
      .EndObject();
  return w.Text();
}

// The same members as the create record, without the create key, and with restoreWorkspace at the
// end.
std::string WriteRecord(const reconnectAccountInfo& rec) {
  JsonWriter w;
  w.BeginObject()
      .Key("serverName").String(rec.ServerName)
      .Key("serverPort").Int(rec.ServerPort)
      .Key("groupName").String(rec.GroupName)
      .Key("accountName").String(rec.AccountName)
      .Key("accountPassword").String(rec.AccountPassword)
      .Key("accountEncryptionKey").String(rec.EncryptionKey)
      .Key("restoreWorkspace").Bool(rec.RestoreWorkspace)
      .EndObject();
  return w.Text();
}

}  // namespace hx::common
