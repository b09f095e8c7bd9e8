#include "common/procdecode.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

std::string le32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff), static_cast<char>((u >> 16) & 0xff),
          static_cast<char>((u >> 24) & 0xff)};
}

std::string record(int32_t pid) {
  // Filled with 0xff so a read from the wrong offset shows.
  std::string rec(_KINFO_STRUCT_SIZE, '\xff');
  rec.replace(kinfoProcPidOffset, 4, le32(pid));
  return rec;
}

std::string bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(ProcDecodeTest, ProcessTable) {
  EXPECT_EQ(decodeProcTable(""), std::vector<int32_t>{});
  EXPECT_EQ(decodeProcTable(record(1) + record(4711) + record(-2)), (std::vector<int32_t>{1, 4711, -2}));
  EXPECT_EQ(decodeProcTable(record(0x01020304)), std::vector<int32_t>{0x01020304});
  // A short last record is not read; a whole last record is.
  EXPECT_EQ(decodeProcTable(record(7) + record(8).substr(0, 647)), std::vector<int32_t>{7});
  EXPECT_EQ(decodeRecordPid(std::string(_KINFO_STRUCT_SIZE, '\0')), 0);
}

TEST(ProcDecodeTest, Credentials) {
  struct Case {
    const char* name;
    uint32_t ruid, rgid, uid, gid;
  } cases[] = {
      {"user of staff", 501, 20, 501, 20},
      {"set-uid root run by a user", 501, 20, 0, 20},
      {"all different", 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10},
      {"nobody: -2 is unsigned", 0xfffffffe, 0xfffffffe, 0xfffffffe, 0xfffffffe},
  };
  for (const auto& c : cases) {
    std::string rec = record(4711);
    rec.replace(kinfoProcRuidOffset, 4, le32(static_cast<int32_t>(c.ruid)));
    rec.replace(kinfoProcRgidOffset, 4, le32(static_cast<int32_t>(c.rgid)));
    rec.replace(kinfoProcUidOffset, 4, le32(static_cast<int32_t>(c.uid)));
    rec.replace(kinfoProcGidOffset, 4, le32(static_cast<int32_t>(c.gid)));
    auto got = decodeRecordCredentials(rec);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(got->realUid, c.ruid) << c.name;
    EXPECT_EQ(got->realGid, c.rgid) << c.name;
    EXPECT_EQ(got->effectiveUid, c.uid) << c.name;
    EXPECT_EQ(got->effectiveGid, c.gid) << c.name;
  }
  // A cut record must not read as root.
  EXPECT_FALSE(decodeRecordCredentials(std::string(_KINFO_STRUCT_SIZE - 1, '\0')).ok());
  EXPECT_FALSE(decodeRecordCredentials("").ok());
}

TEST(ProcDecodeTest, StartTime) {
  std::string rec = record(4711);
  rec.replace(kinfoProcStartTimeOffset, 12, le32(0x05060708) + le32(0x01020304) + le32(999999));
  auto got = decodeRecordStartTime(rec);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, (ProcessStartTime{0x0102030405060708, 999999}));
  rec.replace(kinfoProcStartTimeOffset + 8, 4, le32(999998));
  EXPECT_NE(*decodeRecordStartTime(rec), *got);
  EXPECT_FALSE(decodeRecordStartTime(std::string(_KINFO_STRUCT_SIZE - 1, '\0')).ok());
}

TEST(ProcDecodeTest, ArgumentArea) {
  struct Case {
    std::string name;
    std::string area;
    std::string want;  // "!" for a failure
  } cases[] = {
      {"plain", le32(3) + bytes("/x/bin/java\0\0\0java\0-Da=b\0Main\0ENV=1\0", 36), "java -Da=b Main"},
      {"no fill", le32(2) + bytes("/p\0a\0b\0", 7), "a b"},
      {"count below strings, environment unread", le32(1) + bytes("/p\0a\0b\0", 7), "a"},
      {"count beyond strings", le32(5) + bytes("/p\0a\0b\0", 7), "a b "},
      {"unterminated last string dropped", le32(3) + bytes("/p\0a\0b", 6), "a "},
      {"only NULs after the path", le32(2) + bytes("/p\0\0\0\0", 6), ""},
      {"zero count", le32(0) + bytes("/p\0a\0", 5), ""},
      {"negative count", le32(-1) + bytes("/p\0a\0", 5), ""},
      {"empty argument inside", le32(3) + bytes("/p\0a\0\0b\0", 8), "a  b"},
      {"no NUL after the path", le32(1) + "/x/bin/java", "!"},
      {"shorter than a count: consumed", bytes("\x01\0", 2), "!"},
      {"empty area", "", "!"},
  };
  for (const auto& c : cases) {
    auto got = decodeProcArgs(c.area);
    if (c.want == "!") {
      EXPECT_FALSE(got.ok()) << c.name;
    } else {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.name;
    }
  }
}

}  // namespace
}  // namespace hx::common
