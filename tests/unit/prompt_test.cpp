/*
 * Tests the interactive prompts against a ScriptedConsole, which feeds scripted input and records
 * everything the prompt writes. Each case builds a fresh console, calls one prompt with con.get(),
 * and checks both the returned Result and the exact output text. Together the cases pin down the
 * prompt shape "Label [default]: " and when a prompt re-asks: silently for an empty answer, or
 * with a message when the answer is rejected. They also show that input ending before a line end
 * is an "EOF" error rather than an answer, and how readSecret and promptPassword treat raw bytes,
 * line ends and the byte limit.
 */
#include "cli/prompt.h"

#include <gtest/gtest.h>

#include "support/scriptedConsole.h"

namespace hx::cli {
namespace {

using test::ScriptedConsole;

// The Validator passes when the text has at least n bytes and otherwise returns "too short".
// size() counts bytes, so a multi-byte UTF-8 character counts more than once.
Validator minLength(size_t n) {
  return [n](const std::string& s) {
    return s.size() >= n ? common::Error() : common::NewError("too short");
  };
}

// Traced cases with minLength(8): in the second case "ab" fails, so "too short\n" follows the
// first prompt and the prompt is asked again, then "laptop-42" (9 bytes) passes. In the first case
// the default "laptop1" is returned although its 7 bytes would fail minLength(8). The third case
// shows that a line of blanks counts as empty and, with no default, is asked again without any
// message.
TEST(PromptStringTest, LinesDefaultsAndReasks) {
  struct Case {
    std::string name, def, input;
    Validator validator;
    std::string want, output;
  } cases[] = {
      {"default on empty line skips the validator", "laptop1", "\n", minLength(8), "laptop1",
       "Backup Account name [laptop1]: "},
      {"rejected text re-asks with the message", "laptop1", "ab\nlaptop-42\n", minLength(8),
       "laptop-42",
       "Backup Account name [laptop1]: too short\nBackup Account name [laptop1]: "},
      {"empty without default re-asks silently", "", "\n  \t\nx\n", nullptr, "x",
       "Backup Account name: Backup Account name: Backup Account name: "},
      {"blanks and CR are trimmed", "", " \t my host \r\n", nullptr, "my host",
       "Backup Account name: "},
      {"Unicode white space is trimmed", "", "\xC2\xA0name\xE3\x80\x80\n", nullptr, "name",
       "Backup Account name: "},
  };
  // Each case gets its own console, so input a case leaves unread cannot reach the next case.
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    // The label is passed without a colon; the prompt adds " [def]" only when def is non-empty,
    // then ": ".
    auto got = promptString("Backup Account name", c.validator, c.def, con.get());
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_EQ(con.Output(), c.output) << c.name;
  }
}

// "partial" has no line end, so it is not taken as an answer even though a default exists. The
// prompt is written once, and the error both matches InputEOF and reads "EOF".
TEST(PromptLineTest, InputEndingMidLineIsEOF) {
  ScriptedConsole con("partial");
  auto got = promptString("Root", nullptr, "dflt", con.get());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(InputEOF));
  EXPECT_EQ(got.error().Text(), "EOF");
  EXPECT_EQ(con.Output(), "Root [dflt]: ");

  ScriptedConsole empty("");
  auto b = promptBool("Restore workspace", true, empty.get());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().Text(), "EOF");
}

// The capital letter in [y/N] or [Y/n] marks the default. "Y" and " n " are accepted regardless of
// case and surrounding blanks. In the last case "yes" and "no" are not accepted and are asked
// again silently until the single letter "y" comes.
TEST(PromptBoolTest, AnswersAndDefaults) {
  struct Case {
    bool def;
    std::string input;
    bool want;
    std::string output;
  } cases[] = {
      {false, "Y\n", true, "Restore workspace [y/N]: "},
      {false, "\n", false, "Restore workspace [y/N]: "},
      {true, "\n", true, "Restore workspace [Y/n]: "},
      {true, " n \n", false, "Restore workspace [Y/n]: "},
      {false, "yes\nno\ny\n", true,
       "Restore workspace [y/N]: Restore workspace [y/N]: Restore workspace [y/N]: "},
  };
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    auto got = promptBool("Restore workspace", c.def, con.get());
    ASSERT_TRUE(got.ok()) << c.input;
    EXPECT_EQ(*got, c.want) << c.input;
    EXPECT_EQ(con.Output(), c.output) << c.input;
  }
}

// The answer is matched ignoring case and returned in the listed spelling, so "PassWord" gives
// "password". A prefix such as "pass" is refused with a message listing the values. Without a
// default, an empty line gets the same message, unlike promptString, which re-asks silently.
TEST(PromptEnumTest, ChoiceIgnoresCaseAndListsValues) {
  const std::vector<std::string> values = {"platform", "password"};
  const std::string invalid = "Invalid selection, choose one of platform, password\n";
  struct Case {
    std::string def, input, want, output;
  } cases[] = {
      {"password", "PassWord\n", "password", "Access type (platform, password) [password]: "},
      {"password", "\n", "password", "Access type (platform, password) [password]: "},
      {"password", "pass\nPLATFORM\n", "platform",
       "Access type (platform, password) [password]: " + invalid +
           "Access type (platform, password) [password]: "},
      {"", "\nplatform\n", "platform",
       "Access type (platform, password): " + invalid + "Access type (platform, password): "},
  };
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    auto got = promptEnum("Access type", values, c.def, con.get());
    ASSERT_TRUE(got.ok()) << c.input;
    EXPECT_EQ(*got, c.want) << c.input;
    EXPECT_EQ(con.Output(), c.output) << c.input;
  }
}

// The default carries 250 ms. The prompt shows it to whole seconds, but an empty answer returns
// the full instant.
TEST(PromptTimeTest, DefaultShownAndParsedAnswerKeepsOffset) {
  common::Timestamp def{std::chrono::system_clock::from_time_t(1709287200) +
                            std::chrono::milliseconds(250),
                        0, true};  // 2024-03-01T10:00:00.25Z
  {
    ScriptedConsole con("\n");
    auto got = promptTime("Backup Timestamp", def, con.get());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->instant, def.instant);  // full precision, not as shown
    EXPECT_EQ(con.Output(), "Backup Timestamp [2024-03-01T10:00:00Z]: ");
  }
  {
    // The first answer has a blank instead of 'T' and is refused, then asked again. The second
    // answer's +02:00 is kept as 7200 seconds and written back in that offset.
    ScriptedConsole con("2024-03-01 10:00:00Z\n2020-05-01T10:00:00+02:00\n");
    auto got = promptTime("Backup Timestamp", def, con.get());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->offsetSeconds, 7200);
    EXPECT_EQ(common::FormatRFC3339(*got), "2020-05-01T10:00:00+02:00");
    std::string out = con.Output();
    // rfind(prefix, 0) == 0 tests only the start of the output; the parser's own message inside
    // the parentheses is not pinned down here.
    EXPECT_EQ(out.rfind("Backup Timestamp [2024-03-01T10:00:00Z]: Invalid time (", 0), 0u) << out;
    EXPECT_NE(out.find(")\nBackup Timestamp [2024-03-01T10:00:00Z]: "), std::string::npos) << out;
  }
  {
    // Without a default the empty text is parsed and refused.
    ScriptedConsole con("\n2024-03-01T10:00:00Z\n");
    auto got = promptTime("Backup Timestamp", common::Timestamp{}, con.get());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(con.Output().rfind("Backup Timestamp: Invalid time (", 0), 0u);
  }
}

// readSecret keeps blanks, unlike promptString, and ends at LF or CR. Backspace and DEL drop the
// last byte, or do nothing when none is held; NUL is skipped. In the last case 500 bytes plus 12
// erase bytes make 512 read bytes, so the line end, as byte 513, is still accepted and 500 - 12 =
// 488 bytes remain.
TEST(ReadSecretTest, Bytes) {
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"blanks are kept", "  s e  \n", "  s e  "},
      {"CR ends the secret", "abc\rrest", "abc"},
      {"backspace and delete edit", "ab\bc\n", "ac"},
      {"erase on empty does nothing", "\x7f\x08xy\x7f\n", "x"},
      {"NUL is ignored", std::string("a\0b\n", 4), "ab"},
      {"512 bytes are accepted", std::string(512, 'k') + "\n", std::string(512, 'k')},
      {"line end as the 513th byte", std::string(500, 'k') + std::string(12, '\b') + "\n",
       std::string(488, 'k')},
  };
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    auto got = readSecret(con.get());
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_EQ(con.Output(), "") << c.name;  // not a terminal: no line end written
  }
}

// Erase bytes count as read bytes: 300 + 213 = 513 exceeds 512, although the text would be only 87
// bytes. Byte 0x03 ends the read with "interrupted", and input without a line end gives "EOF".
TEST(ReadSecretTest, Errors) {
  struct Case {
    std::string name, input, want;
  } cases[] = {
      {"513 bytes", std::string(513, 'k') + "\n", "maximum byte limit (512) exceeded"},
      {"erase bytes count toward the limit", std::string(300, 'k') + std::string(213, '\b') + "\n",
       "maximum byte limit (512) exceeded"},
      {"interrupt", "ab\x03" "cd\n", "interrupted"},
      {"end of input", "abc", "EOF"},
  };
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    auto got = readSecret(con.get());
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
}

// A secret's line end is LF, CR LF or CR, more CRs and LF (a file converted to CR LF twice):
// the next read, a line or another secret, starts after all of it.
TEST(ReadSecretTest, WhatTheNextReadTakes) {
  // next is what remains after the secret and its line end.
  struct Case {
    std::string input, next;
  } cases[] = {
      {"pw\r\nnext\n", "next\n"},      // CR LF
      {"pw\r\r\nnext\n", "next\n"},    // CR CR LF
      {"pw\r\r\r\nnext\n", "next\n"},  // and more CRs
      {"pw\rnext\n", "next\n"},        // CR alone
      {"pw\r\rnext\n", "next\n"},      // CRs alone
      {"pw\r\n\nnext\n", "\n"},        // an empty line after CR LF stays
      {"pw\r\r\n\r\nnext\n", "\r\n"},  // and so does one after CR CR LF
      {"pw\n\nnext\n", "\n"},          // an LF line end takes nothing more
      {"pw\n\r\nnext\n", "\r\n"},
  };
  for (const auto& c : cases) {
    // Each case runs twice: once followed by a line read from the same input, and once by a second
    // readSecret.
    for (bool secretNext : {false, true}) {
      ScriptedConsole con(c.input);
      auto got = readSecret(con.get());
      ASSERT_TRUE(got.ok()) << c.input;
      EXPECT_EQ(*got, "pw");
      if (secretNext) {
        auto second = readSecret(con.get());
        ASSERT_TRUE(second.ok()) << c.input;
        // A second secret stops at the first CR or LF of next. So "next\n" gives "next", while
        // "\n" or "\r\n" gives an empty secret.
        EXPECT_EQ(*second, c.next.substr(0, c.next.find_first_of("\r\n"))) << c.input;
        continue;
      }
      // ReadLine returns the line with its "\n", as the expected values show.
      auto line = con.get().in.ReadLine();
      ASSERT_TRUE(line.ok()) << c.input;
      EXPECT_EQ(*line, c.next) << c.input;
    }
  }
}

// The failing read consumes exactly the 513 'k' bytes, so the next line read starts at "tail".
TEST(ReadSecretTest, OverlongSecretLeavesTheRestUnread) {
  ScriptedConsole con(std::string(513, 'k') + "tail\nnext\n");
  ASSERT_FALSE(readSecret(con.get()).ok());
  auto line = con.get().in.ReadLine();
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, "tail\n");
}

// The confirmation prompt is the label with "Confirm " in front. An empty answer is asked again
// before the validator runs, so no "too short" appears. After a mismatch both answers are asked
// again and the first is dropped. An empty confirmation counts as a mismatch rather than being
// asked again.
TEST(PromptPasswordTest, FlowAndMessages) {
  struct Case {
    std::string name;
    bool confirm;
    std::string input, want, output;
  } cases[] = {
      {"once", false, " pw \n", " pw ", "Password: "},
      {"empty re-asks silently", false, "\nsecret\n", "secret", "Password: Password: "},
      {"validator message", false, "ab\nlongenough\n", "longenough",
       "Password: too short\nPassword: "},
      {"confirmed", true, "longenough\nlongenough\n", "longenough",
       "Password: Confirm Password: "},
      {"mismatch asks both again", true, "longenough\nlongenougH\nsecond-try\nsecond-try\n",
       "second-try",
       "Password: Confirm Password: Passwords do not match\nPassword: Confirm Password: "},
      {"empty confirmation differs", true, "longenough\n\nlongenough\nlongenough\n", "longenough",
       "Password: Confirm Password: Passwords do not match\nPassword: Confirm Password: "},
  };
  for (auto& c : cases) {
    ScriptedConsole con(c.input);
    auto got = promptPassword("Password", c.confirm, minLength(4), con.get());
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
    EXPECT_EQ(con.Output(), c.output) << c.name;
  }
}

// An error while reading the confirmation ends the prompt instead of starting over; nullptr means
// no validator.
TEST(PromptPasswordTest, ErrorAtConfirmationEndsThePrompt) {
  ScriptedConsole con("longenough\n");
  auto got = promptPassword("Password", true, nullptr, con.get());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "EOF");
  EXPECT_EQ(con.Output(), "Password: Confirm Password: ");
}

}  // namespace
}  // namespace hx::cli
