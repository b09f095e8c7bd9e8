/*
 * Tests ReadRecord, which fills a record struct from JSON text, and WriteRecord, which turns a
 * record into JSON with exact bytes. Keys are matched ignoring case, unknown keys are skipped, and
 * a later key overrides an earlier one. A value of the wrong JSON type makes the whole read fail.
 * Written output uses lower camel-case keys in a fixed order with no blanks.
 */
#include "common/records_json.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(RecordsRead, ClientAndAccountInAnyCase) {
  ClientInfo ci;
  // "extra" is unknown and skipped, and the nested Java object's key also matches ignoring case.
  ASSERT_TRUE(ReadRecord(R"({"version":"1.2","BRANDID":"b","java":{"VERSION":"17"},"extra":[1]})", ci).ok());
  EXPECT_EQ(ci.Version, "1.2");
  EXPECT_EQ(ci.BrandId, "b");
  EXPECT_EQ(ci.Java.Version, "17");

  AccountInfo ai;
  // "name" then "Name" both match, so the later "N2" wins. A null MirrorServer leaves the field
  // empty.
  ASSERT_TRUE(ReadRecord(R"({"AccountServer":"as","name":"n","Name":"N2","slaveServers":["a","b"],
                             "MirrorServer":null})",
                         ai).ok());
  EXPECT_EQ(ai.AccountServer, "as");
  EXPECT_EQ(ai.Name, "N2");
  EXPECT_EQ(ai.SlaveServers, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ai.MirrorServer, "");
}

TEST(RecordsRead, NullAndFailures) {
  ClientInfo ci;
  // A top-level null is accepted and leaves the record as it was.
  ASSERT_TRUE(ReadRecord(" null ", ci).ok());
  EXPECT_EQ(ci.Version, "");
  struct {
    std::string body;
  } bad[] = {{""}, {"{"}, {"{} x"}, {"[]"}, {R"({"Version":1})"}, {R"({"Java":"17"})"}, {R"({"BrandId":true})"}};
  for (const auto& c : bad) {
    ClientInfo r;
    EXPECT_FALSE(ReadRecord(c.body, r).ok()) << c.body;
  }
  AccountInfo ai;
  EXPECT_FALSE(ReadRecord(R"({"SlaveServers":[1]})", ai).ok());
  RemoteTunnelInfo rt;
  // A bool field given the string "true" fails; no conversion between types is made.
  EXPECT_FALSE(ReadRecord(R"({"remoteManagementEnabled":"true"})", rt).ok());
}

TEST(RecordsRead, SettingsRecords) {
  FullSystemBackupModel fsr;
  ASSERT_TRUE(ReadRecord(R"({"UserModel":{"Enabled":true}})", fsr).ok());
  EXPECT_TRUE(fsr.UserModel.Enabled);
  RemoteTunnelInfo rt;
  ASSERT_TRUE(ReadRecord(R"({"remoteManagementEnabled":true,"AccessType":"CUSTOM","password":"p\u00e9"})", rt).ok());
  EXPECT_TRUE(rt.Enabled);
  EXPECT_EQ(rt.AccessType, "CUSTOM");
  EXPECT_EQ(rt.Password, "p\xC3\xA9");
}

TEST(RecordsRead, TaskRecords) {
  TaskStatus st;
  ASSERT_TRUE(ReadRecord(R"({"Type":"Active","value":{"allProgress":{"message":"m"},"statusString":"Scanning"}})", st).ok());
  EXPECT_EQ(st.Typ, "Active");
  EXPECT_EQ(st.Value.StatusString, "Scanning");
  EXPECT_EQ(st.Value.AllProgress.Message, "m");

  // Error is present only when the key holds an object: absent or null leaves it empty, while {}
  // gives an error with an empty message. "error" in lower case matches too.
  struct {
    std::string body;
    bool hasError;
    std::string message;
  } results[] = {
      {"{}", false, ""},
      {R"({"Error":null})", false, ""},
      {R"({"Error":{}})", true, ""},
      {R"({"error":{"message":"disk full"}})", true, "disk full"},
  };
  for (const auto& c : results) {
    TaskResult r;
    ASSERT_TRUE(ReadRecord(c.body, r).ok()) << c.body;
    ASSERT_EQ(r.Error.has_value(), c.hasError) << c.body;
    if (c.hasError) {
      EXPECT_EQ(r.Error->Message, c.message);
    }
  }
}

TEST(RecordsWrite, ExactBytes) {
  EXPECT_EQ(WriteRecord(FullSystemBackupModel{{true}}), R"({"userModel":{"enabled":true}})");
  EXPECT_EQ(WriteRecord(RemoteTunnelInfo{true, "CUSTOM", "a<b"}),
            R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":"a\u003cb"})");
  EXPECT_EQ(WriteRecord(RemoteTunnelInfo{false, "STORAGE_PLATFORM", ""}),
            R"({"remoteManagementEnabled":false,"accessType":"STORAGE_PLATFORM"})");
  EXPECT_EQ(WriteRecord(createAccountInfo{"host", -1, "g", "ck", "", "pw", "ek"}),
            R"({"serverName":"host","serverPort":-1,"groupName":"g","groupCreateKey":"ck","accountName":"",)"
            R"("accountPassword":"pw","accountEncryptionKey":"ek"})");
  EXPECT_EQ(WriteRecord(reconnectAccountInfo{"h", 443, "", "a", "", "", true}),
            R"({"serverName":"h","serverPort":443,"groupName":"","accountName":"a","accountPassword":"",)"
            R"("accountEncryptionKey":"","restoreWorkspace":true})");
}

}  // namespace
}  // namespace hx::common
