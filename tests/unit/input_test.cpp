#include "cli/input.h"

#include <gtest/gtest.h>

#include "cli/answers.h"
#include "support/scriptedConsole.h"

namespace hx::cli {
namespace {

using test::ScriptedConsole;

struct Account {
  std::string SPAddr;
  std::string Group;
  std::string Name;

  static const std::vector<FieldDef<Account>>& Fields() {
    static const std::vector<FieldDef<Account>> fields = {
        {"SPAddr", &Account::SPAddr,
         {{"validate", "len>=2,len<200"}, {"response", "storage_platform_address"}}},
        {"Group", &Account::Group,
         {{"validate", "len>=2,len<200"}, {"prompt", "Backup Group"}, {"response", "group"},
          {"ignored", "x"}}},
        {"Name", &Account::Name, {}},
    };
    return fields;
  }
};

TEST(AskStructTest, MapHitThenPromptForMiss) {
  Account a;
  ScriptedConsole con("\nsales\n");
  auto st = AskStruct(a, {{"storage_platform_address", "sp.example:4285"}, {"name", ""}}, con.get());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(a.SPAddr, "sp.example:4285");
  EXPECT_EQ(a.Group, "sales");
  EXPECT_EQ(a.Name, "");  // no validator: the empty map value is taken
  EXPECT_EQ(con.Output(), "Backup Group: Backup Group: ");
}

TEST(AskStructTest, FirstFailureClearsItsFieldAndStops) {
  Account a{"old-addr", "old-group", "old-name"};
  ScriptedConsole con("typed\n");
  auto st = AskStruct(a, {{"storage_platform_address", ""}}, con.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(),
            "Response field 'storage_platform_address' failed validation: "
            "Must be between 2 and 200 characters");
  EXPECT_EQ(a.SPAddr, "");
  EXPECT_EQ(a.Group, "old-group");
  EXPECT_EQ(a.Name, "old-name");
  EXPECT_EQ(con.Output(), "");
}

TEST(AskStructTest, InputErrorEndsFilling) {
  Account a{"", "", "keep"};
  ScriptedConsole con("sp1\n");
  auto st = AskStruct(a, {}, con.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "EOF");
  EXPECT_EQ(a.SPAddr, "sp1");
  EXPECT_EQ(a.Group, "");
  EXPECT_EQ(a.Name, "keep");
}

TEST(AskStructTest, CompanionSkipsLookupAndPrompt) {
  ImportCommand cmd;
  cmd.ImportRoot = "x";  // outside the length rule, but provided
  cmd.ImportRoot_Provided = true;
  ScriptedConsole con("2024-03-01T10:00:00Z\n");
  auto st = AskStruct(cmd, {{"import_backup_root", "/from/map"}}, con.get());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(cmd.ImportRoot, "x");
  EXPECT_EQ(common::FormatRFC3339(cmd.BackupTimestamp), "2024-03-01T10:00:00Z");
  EXPECT_EQ(con.Output(), "Backup Timestamp: ");
}

TEST(AskStructTest, TimestampsFromTheMap) {
  ImportCommand ok;
  ScriptedConsole con("");
  auto st = AskStruct(ok, {{"import_backup_timestamp", "2020-05-01T10:00:00+02:00"},
                           {"import_backup_root", "/data"}},
                      con.get());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(ok.BackupTimestamp.instant, std::chrono::system_clock::from_time_t(1588320000));
  EXPECT_EQ(ok.ImportRoot, "/data");

  ImportCommand bad;
  bad.BackupTimestamp = common::Now();
  st = AskStruct(bad, {{"import_backup_timestamp", "2024-03-01"}}, con.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text().rfind(
                "Response field 'import_backup_timestamp' is not a valid timestamp: parsing time", 0),
            0u)
      << st.error().Text();
  EXPECT_FALSE(bad.BackupTimestamp.IsSet());
}

TEST(AskStructTest, YesNoWords) {
  struct Case {
    std::string value;
    bool want;
  } good[] = {{"YES", true}, {"true", true}, {"1", true}, {"T", true},
              {"false", false}, {"0", false}, {"No", false}, {"f", false}};
  ScriptedConsole con("");
  for (const auto& c : good) {
    ReconnectAccountCommand r;
    r.RestoreWorkspace = !c.want;
    auto st = AskStruct(r, {{"storage_platform_address", "sp"}, {"group", "gg"},
                            {"account_name", "acc"}, {"account_password", "pass"},
                            {"encryption_key", "12345678"}, {"restore_workspace", c.value}},
                        con.get());
    ASSERT_TRUE(st.ok()) << c.value << ": " << st.error().Text();
    EXPECT_EQ(r.RestoreWorkspace, c.want) << c.value;
  }
  FullSystemBackupEnabled f{true};
  auto st = AskStruct(f, {{"full_system_backup", "on"}}, con.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(),
            "Response field 'full_system_backup' failed validation: Invalid boolean value 'on'");
  EXPECT_FALSE(f.Enabled);
}

TEST(AskStructTest, ResponseKeyWithCapitals) {
  RemoteTunnelPassword p;
  ScriptedConsole con("");
  auto st = AskStruct(p, {{"remote_tunnel_password", " 8 bytes"}}, con.get());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(p.Password, " 8 bytes");  // used as stored, without confirmation
  st = AskStruct(p, {{"remote_tunnel_password", "short"}}, con.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(),
            "Response field 'remote_tunnel_Password' failed validation: "
            "Must be between 8 and 200 characters");
  EXPECT_EQ(con.Output(), "");
}

TEST(AskStructTest, EnumIsExactInTheMapButNotAtThePrompt) {
  RemoteTunnelAccessType t{"platform"};
  ScriptedConsole none("");
  auto st = AskStruct(t, {{"remote_tunnel_access_type", "Password"}}, none.get());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(),
            "Response field 'remote_tunnel_access_type' failed validation: "
            "Invalid value 'Password' for enum, must be one of platform, password");

  RemoteTunnelAccessType typed{"platform"};
  ScriptedConsole con("Password\n");
  st = AskStruct(typed, {}, con.get());
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(typed.AccessType, "password");
  EXPECT_EQ(con.Output(), "Access type (platform, password) [platform]: ");
}

TEST(AskStructTest, CreateAccountAsksInOrder) {
  CreateAccountCommand cmd;
  cmd.AccountName = "laptop1";
  ScriptedConsole con("sp\ngg\nck\n\npass\npass\nkey12345\nkey12345\n");
  auto st = AskStruct(cmd, {}, con.get());
  ASSERT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(con.Output(),
            "Storage Platform Address: Backup Group: Account Create Key: "
            "Backup Account name [laptop1]: Backup Account password: "
            "Confirm Backup Account password: Encryption Key: Confirm Encryption Key: ");
  EXPECT_EQ(cmd.AccountName, "laptop1");
  EXPECT_EQ(cmd.EncryptionKey, "key12345");
}

FieldRef textField(std::string* value, const Attrs& attrs) { return {"F", &attrs, value}; }

TEST(ValidatorTest, LengthTermsCountBytesWithBothBoundsIncluded) {
  struct Case {
    std::string terms, text;
    bool ok;
  } cases[] = {
      {"len>=2,len<200", std::string(200, 'a'), true},
      {"len>=2,len<200", std::string(201, 'a'), false},
      {"len>=2,len<200", "a", false},
      {"len>=2,len<200", "aa", true},
      {"len>=7", "\xC3\xA9\xC3\xA9\xC3\xA9", false},  // three letters, six bytes
      {"len>=6", "\xC3\xA9\xC3\xA9\xC3\xA9", true},
      {"len>=8", std::string(8192, 'a'), true},
      {"len>=8", std::string(8193, 'a'), false},
      {" len >= 3 , len < 4 ", "abcd", true},
      {"len>=3,len>=1", "a", true},  // a later term overrides
      {"len<=3,len>1", "a", true},
      {"len<=3,len>1", "abcd", false},
  };
  for (const auto& c : cases) {
    std::string value;
    Attrs attrs = {{"validate", c.terms}};
    auto v = getStringFieldValidator(textField(&value, attrs));
    ASSERT_TRUE(v.ok()) << c.terms << ": " << v.error().Text();
    EXPECT_EQ(!(*v)(c.text), c.ok) << c.terms << " on " << c.text.size() << " bytes";
  }
  EXPECT_EQ(validateLength(2, 200)("a").Text(), "Must be between 2 and 200 characters");
}

TEST(DescriptorTest, ProgrammingErrors) {
  std::string text;
  common::Timestamp ts;
  using Value = std::variant<std::string*, common::Timestamp*, bool*>;
  struct Case {
    Value value;
    Attrs attrs;
    std::string want;
  } cases[] = {
      {&text, {{"type", "secret"}}, "unknown string type"},
      {&text, {{"type", ""}}, "unknown string type"},
      {&ts, {{"type", "date"}}, "unknown time type"},
      {&text, {{"validate", ""}}, "unknown validation term"},
      {&text, {{"validate", "len>=2,"}}, "unknown validation term"},
      {&text, {{"validate", "max<5"}}, "unknown validation term"},
      {&text, {{"validate", "len>="}}, "invalid validation term"},
      {&text, {{"validate", "len5"}}, "invalid validation term"},
      {&text, {{"validate", "len==5"}}, "invalid validation comparator"},
      {&text, {{"validate", "len  5"}}, "invalid validation comparator"},
      {&text, {{"validate", "len>=5a"}}, "invalid length bound \"5a\""},
      {&text, {{"validate", "len<99999999999999999999"}},
       "length bound \"99999999999999999999\" out of range"},
      {&text, {{"type", "enum"}}, "enum string missing values"},
      {&text, {{"type", "password"}, {"confirm", "maybe"}}, "Invalid confirmation value"},
      {&text, {{"type", "password"}, {"confirm", ""}}, "Invalid confirmation value"},
      // A malformed term is a fault on an enum field too, though not applied there.
      {&text, {{"enum", "a,b"}, {"validate", "x"}}, "unknown validation term"},
  };
  for (const auto& c : cases) {
    FieldRef f{"F", &c.attrs, c.value};
    auto err = VerifyFields({f});
    ASSERT_TRUE(err) << c.want;
    EXPECT_EQ(err.Text(), c.want);
  }
}

TEST(DescriptorTest, EveryAnswerRecordOfTheProductIsWellFormed) {
  EXPECT_FALSE(VerifyAnswerRecord<ImportCommand>());
  EXPECT_FALSE(VerifyAnswerRecord<CreateAccountCommand>());
  EXPECT_FALSE(VerifyAnswerRecord<ReconnectAccountCommand>());
  EXPECT_FALSE(VerifyAnswerRecord<FullSystemBackupEnabled>());
  EXPECT_FALSE(VerifyAnswerRecord<RemoteTunnelEnabled>());
  EXPECT_FALSE(VerifyAnswerRecord<RemoteTunnelAccessType>());
  EXPECT_FALSE(VerifyAnswerRecord<RemoteTunnelPassword>());
}

TEST(DescriptorTest, AttributeDefaults) {
  std::string text;
  Attrs none;
  FieldRef plain{"AccountName", &none, &text};
  EXPECT_EQ(getFieldPrompt(plain), "AccountName");
  EXPECT_EQ(getResponseName(plain), "AccountName");
  EXPECT_EQ(getStringFieldType(plain), "string");
  EXPECT_FALSE(*getStringFieldValidator(plain));
  Attrs declared = {{"prompt", ""}, {"enum", " a , b,c "}};
  FieldRef choice{"X", &declared, &text};
  EXPECT_EQ(getFieldPrompt(choice), "");
  EXPECT_EQ(getStringFieldType(choice), "enum");
  EXPECT_EQ(*getEnumFieldValues(choice), (std::vector<std::string>{"a", "b", "c"}));
  Attrs yes = {{"confirm", "YES"}};
  EXPECT_TRUE(*isConfirmPassword({"P", &yes, &text}));
}

using DescriptorDeathTest = ::testing::Test;

TEST(DescriptorDeathTest, FaultStopsTheProgram) {
  std::string text;
  Attrs attrs = {{"type", "secret"}};
  std::vector<FieldRef> fields = {{"F", &attrs, &text}};
  ScriptedConsole con("");
  EXPECT_EXIT((void)AskFields(fields, {}, con.get()), ::testing::ExitedWithCode(2),
              "^unknown string type\n$");
}

}  // namespace
}  // namespace hx::cli
