/*
 * Checks the decoders that turn raw process data into pids, credentials, start times and command
 * lines. The inputs are fixed-size process records, /proc stat and status text, pidfd info
 * records, id map text and an argument area. Records are built by hand: le32 writes little-endian
 * fields at the offsets the decoder exports, and record() fills every other byte with 0xff. Most
 * cases feed short, malformed or name-forged input, which must fail or be ignored instead of being
 * misread as another process or as root.
 */
#include "common/procdecode.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

// Lays out v low byte first. For example, 0x01020304 becomes 04 03 02 01, and -2 goes through
// uint32_t to fe ff ff ff.
std::string le32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff), static_cast<char>((u >> 16) & 0xff),
          static_cast<char>((u >> 24) & 0xff)};
}

// Builds one whole record of _KINFO_STRUCT_SIZE bytes whose only set field is the pid at
// kinfoProcPidOffset.
std::string record(int32_t pid) {
  // Filled with 0xff so a read from the wrong offset shows.
  std::string rec(_KINFO_STRUCT_SIZE, '\xff');
  rec.replace(kinfoProcPidOffset, 4, le32(pid));
  return rec;
}

// Needed because building a string from a bare char pointer stops at the first NUL, which would
// cut the argument areas below.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(ProcDecodeTest, ProcessTable) {
  EXPECT_EQ(decodeProcTable(""), std::vector<int32_t>{});
  EXPECT_EQ(decodeProcTable(record(1) + record(4711) + record(-2)), (std::vector<int32_t>{1, 4711, -2}));
  // Four distinct bytes catch a read in the wrong byte order, which would give 0x04030201.
  EXPECT_EQ(decodeProcTable(record(0x01020304)), std::vector<int32_t>{0x01020304});
  // A short last record is not read; a whole last record is.
  EXPECT_EQ(decodeProcTable(record(7) + record(8).substr(0, 647)), std::vector<int32_t>{7});
  EXPECT_EQ(decodeRecordPid(std::string(_KINFO_STRUCT_SIZE, '\0')), 0);
}

TEST(ProcDecodeTest, Credentials) {
  // Each id goes to its own offset. The all-different values catch a field read from a neighbour's
  // offset, and the 0xfffffffe values must come back unsigned.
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

// The record a pid has: its start time, and whether it has ended, which a zombie has.
TEST(ProcDecodeTest, RecordStamp) {
  std::string rec = record(4711);
  // The start is 12 bytes: a 64-bit seconds value written as two words, low word first
  // (0x05060708, then 0x01020304), followed by 999999 microseconds. Together they decode to
  // {0x0102030405060708, 999999}.
  rec.replace(kinfoProcStartTimeOffset, 12, le32(0x05060708) + le32(0x01020304) + le32(999999));
  struct Case {
    const char* name;
    char stat;
    bool wantEnded;
  } cases[] = {
      {"embryo", 1, false},  {"running", 2, false},    {"sleeping", 3, false},
      {"stopped", 4, false}, {"zombie", _SZOMB, true},
  };
  for (const auto& c : cases) {
    // Only the state byte changes per case, so the start time must decode the same each time.
    rec[kinfoProcStatOffset] = c.stat;
    auto got = decodeRecordStamp(rec);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->started, (ProcessStartTime{0x0102030405060708, 999999})) << c.name;
    EXPECT_EQ(got->ended, c.wantEnded) << c.name;
  }
  // The state is one byte: its neighbours do not make a zombie.
  std::string near = record(4711);
  near[kinfoProcStatOffset] = 2;
  near[kinfoProcStatOffset + 1] = _SZOMB;
  near[kinfoProcStatOffset - 1] = _SZOMB;
  EXPECT_FALSE(decodeRecordStamp(near)->ended);
  // Changing only the third word must change only the microseconds, which shows they are read from
  // offset + 8.
  rec.replace(kinfoProcStartTimeOffset + 8, 4, le32(999998));
  EXPECT_EQ(decodeRecordStamp(rec)->started, (ProcessStartTime{0x0102030405060708, 999998}));
  // One byte short of a whole record fails instead of being read past its end.
  EXPECT_FALSE(decodeRecordStamp(std::string(_KINFO_STRUCT_SIZE - 1, '\0')).ok());
}

// /proc/<pid>/stat: the fields after the command name, whatever that name holds.
TEST(ProcDecodeTest, LinuxProcStat) {
  // Fields 4..19, then the thread count (20), 21, the start (22) and what follows it.
  auto line = [](const std::string& comm, const std::string& state, const std::string& threads,
                 const std::string& start) {
    // Builds a stat line with the command in parentheses, the thread count as field 20 and the
    // start in ticks as field 22. A name holding ")" or " Z " must not shift these fields.
    return "4711 (" + comm + ") " + state + " 1 4711 4711 0 -1 4194560 120 0 0 0 1 2 0 0 20 0 " + threads +
           " 0 " + start + " 2273280 187 18446744073709551615 1 1 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
  };
  struct Case {
    std::string name;
    std::string stat;
    ProcessStartTime wantStart;
    bool wantEnded;
    // Defaults to true, so only the failing cases have to spell out false.
    bool wantOk = true;
  } cases[] = {
      {"sleeping", line("java", "S", "31", "123456"), {1234, 560000}, false},
      {"running", line("java", "R", "1", "99"), {0, 990000}, false},
      {"stopped", line("java", "T", "1", "100"), {1, 0}, false},
      {"zombie", line("java", "Z", "1", "100"), {1, 0}, true},
      {"first thread ended, others run on", line("java", "Z", "2", "100"), {1, 0}, false},
      {"being released", line("java", "X", "1", "100"), {1, 0}, true},
      {"being released, older kernels", line("java", "x", "1", "100"), {1, 0}, true},
      {"name with blanks and parentheses", line(") Z 1 (x) Z 1 ", "S", "1", "100"), {1, 0}, false},
      {"name that fakes a zombie",
       line("a) Z 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7", "S", "1", "100"),
       {1, 0},
       false},
      {"largest start", line("j", "S", "1", "18446744073709551615"), {184467440737095516, 150000}, false},
      {"no parenthesis", "4711 java S 1", {}, false, false},
      {"cut before the start",
       "4711 (java) S 1 4711 4711 0 -1 4194560 120 0 0 0 1 2 0 0 20 0 1 0",
       {},
       false,
       false},
      {"start not a number", line("java", "S", "1", "12a"), {}, false, false},
      {"threads not a number", line("java", "S", "-", "100"), {}, false, false},
      {"state of two letters", line("java", "SZ", "1", "100"), {}, false, false},
      {"two blanks", "4711 (java)  S", {}, false, false},
      {"empty", "", {}, false, false},
  };
  for (const auto& c : cases) {
    // 100 is the tick rate: 123456 ticks make 1234 s plus 56 ticks, which is 0.56 s or 560000 µs.
    auto got = decodeProcStat(c.stat, 100);
    ASSERT_EQ(got.ok(), c.wantOk) << c.name;
    if (!c.wantOk) continue;
    EXPECT_EQ(got->started, c.wantStart) << c.name;
    EXPECT_EQ(got->ended, c.wantEnded) << c.name;
  }
  // Another tick rate.
  EXPECT_EQ(decodeProcStat(line("java", "S", "1", "2501"), 250)->started, (ProcessStartTime{10, 4000}));
  EXPECT_FALSE(decodeProcStat(line("java", "S", "1", "1"), 0).ok());
}

// /proc/<pid>/status: the lines after the Name line, which the process chooses.
TEST(ProcDecodeTest, LinuxProcStatus) {
  auto text = [](const std::string& name, const std::string& state, const std::string& tgid,
                 const std::string& pid, const std::string& threads) {
    // On the Uid and Gid lines the first value is the real id and the second the effective one, so
    // every case expects owner ids 0, 1, 4 and 5.
    return "Name:\t" + name + "\nUmask:\t0022\nState:\t" + state + "\nTgid:\t" + tgid + "\nNgid:\t0\nPid:\t" + pid +
           "\nPPid:\t1\nTracerPid:\t0\nUid:\t0\t1\t2\t3\nGid:\t4\t5\t6\t7\nFDSize:\t64\nThreads:\t" + threads +
           "\nSigQ:\t0/1\n";
  };
  struct Case {
    std::string name;
    std::string status;
    char wantState;
    int32_t wantProcess;
    int64_t wantThreads;
    bool wantOk = true;
  } cases[] = {
      {"a process", text("java", "S (sleeping)", "4711", "4711", "31"), 'S', 4711, 31},
      {"a thread's id: the Tgid is its process's", text("java", "S (sleeping)", "4711", "4712", "31"), 'S', 4711, 31},
      {"first thread ended", text("java", "Z (zombie)", "4711", "4711", "2"), 'Z', 4711, 2},
      {"a name that fakes the lines", text("x\\nTgid:\t1\\nUid:\t9", "R (running)", "4711", "4711", "1"), 'R', 4711, 1},
      {"no Threads line", "Name:\tj\nState:\tS (sleeping)\nTgid:\t5\nUid:\t0\t1\t2\t3\nGid:\t4\t5\t6\t7\n", 'S', 5, -1},
      {"no Tgid line", "Name:\tj\nState:\tS (sleeping)\nUid:\t0\t1\t2\t3\nGid:\t4\t5\t6\t7\n", 0, 0, 0, false},
      {"Tgid not a number", text("java", "S (sleeping)", "47a1", "4711", "1"), 0, 0, 0, false},
      {"Tgid beyond 32 bits", text("java", "S (sleeping)", "4294967296", "4711", "1"), 0, 0, 0, false},
      {"no State line", "Name:\tj\nTgid:\t5\nUid:\t0\t1\t2\t3\nGid:\t4\t5\t6\t7\n", 0, 0, 0, false},
      {"cut in the Gid line", "Name:\tj\nState:\tS\nTgid:\t5\nUid:\t0\t1\t2\t3\nGid:\t4", 0, 0, 0, false},
      {"empty", "", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto got = decodeProcStatus(c.status);
    ASSERT_EQ(got.ok(), c.wantOk) << c.name;
    if (!c.wantOk) continue;
    EXPECT_EQ(got->state, c.wantState) << c.name;
    EXPECT_EQ(got->processId, c.wantProcess) << c.name;
    EXPECT_EQ(got->threads, c.wantThreads) << c.name;
    EXPECT_EQ(got->owner.realUid, 0u) << c.name;
    EXPECT_EQ(got->owner.effectiveUid, 1u) << c.name;
    EXPECT_EQ(got->owner.realGid, 4u) << c.name;
    EXPECT_EQ(got->owner.effectiveGid, 5u) << c.name;
  }
}

// An answer counts only where it says it filled in the ids and names the process asked about: a
// filter that answers the request with success leaves the record as it was handed over.
TEST(ProcDecodeTest, PidfdInfo) {
  // pid is set to 99, unlike every tgid, so a match can only come from tgid. The ids 1 to 4 are
  // what a told answer must carry.
  auto info = [](uint64_t mask, uint32_t tgid) {
    PidfdInfo i{};
    i.mask = mask;
    i.pid = 99;
    i.tgid = tgid;
    i.ruid = 1, i.euid = 2, i.rgid = 3, i.egid = 4;
    return i;
  };
  const uint64_t both = kPidfdInfoPid | kPidfdInfoCreds;
  struct {
    const char* name;
    PidfdInfo info;
    int32_t pid;
    bool wantTold;
  } cases[] = {
      {"filled", info(both, 4711), 4711, true},
      {"more than asked", info(both | 0x40, 4711), 4711, true},
      {"left as handed over", info(kPidfdInfoCreds, 0), 4711, false},
      {"no pid told", info(kPidfdInfoCreds, 4711), 4711, false},
      {"no ids told", info(kPidfdInfoPid, 4711), 4711, false},
      {"another process", info(both, 4712), 4711, false},
      {"zero for zero", info(both, 0), 0, false},
  };
  for (const auto& c : cases) {
    auto told = decodePidfdInfo(c.info, c.pid);
    ASSERT_EQ(told.has_value(), c.wantTold) << c.name;
    if (!told) continue;
    EXPECT_EQ(told->processId, c.pid) << c.name;
    EXPECT_EQ(told->owner.realUid, 1u) << c.name;
    EXPECT_EQ(told->owner.effectiveUid, 2u) << c.name;
    EXPECT_EQ(told->owner.realGid, 3u) << c.name;
    EXPECT_EQ(told->owner.effectiveGid, 4u) << c.name;
  }
}

TEST(ProcDecodeTest, IdMap) {
  // Each line is an inside start, an outside start and a count. The id is checked against the
  // inside range, so the first map covers every id up to 4294967294.
  const std::string first = "         0          0 4294967295\n";
  const std::string rootOnly = "         0      65534          1\n";
  const std::string ranges = "0 1000 1\n1 100000 65536\n";
  struct {
    const char* name;
    std::string map;
    uint32_t id;
    bool want;
  } cases[] = {
      {"first namespace maps all", first, 65534, true},
      {"first namespace, the last id", first, 4294967294u, true},
      {"only root mapped", rootOnly, 0, true},
      {"only root mapped: the overflow id is not", rootOnly, 65534, false},
      {"second range", ranges, 65534, true},
      {"just past the ranges", ranges, 65537, false},
      {"nothing mapped", "", 0, false},
      {"no line end", "5 5 1", 5, true},
      {"a line that does not read", "a b c\n7 7 1\n", 7, true},
      {"a line short of its count", "0 0\n", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(idMapped(c.map, c.id), c.want) << c.name;
}

// The area is a 32-bit argument count, then the executable path ending in NUL, then any NUL fill,
// then the arguments, each ending in NUL, and after them the environment.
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
    // "!" marks the cases that must fail; all others must decode to exactly the expected line.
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
