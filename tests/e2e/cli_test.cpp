/*
 * End-to-end tests that run the installed CLI as a child process. Each compares the exit code,
 * standard error and standard output with the exact texts printed for missing, unknown or help
 * words, and for configuration and response-file failures. Each test gets a fresh installation
 * from the fixture. Run puts the binary's path in front of the given words. Configure is called
 * only by tests that need the configuration to load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

// The eleven visible command names in alphabetical order, joined by commas and a final "or";
// import is hidden and does not appear.
const std::string kCommandList =
    "about, backup, check_update, create_account, full_system_backup, insight_scan, "
    "reconnect_account, remote_tunnel, show_account, show_full_system_backup or show_remote_tunnel";

// Must match the end of the help page byte for byte, padding included: every description starts
// two spaces after the longest name.
const std::string kAvailable =
    "\nAvailable commands:\n"
    "  about                    About client\n"
    "  backup                   Backup\n"
    "  check_update             Check for updates\n"
    "  create_account           Create account\n"
    "  full_system_backup       Configure Full System Backup\n"
    "  insight_scan             Queue insight scan\n"
    "  reconnect_account        Reconnect to account\n"
    "  remote_tunnel            Configure remote tunnel\n"
    "  show_account             Show account\n"
    "  show_full_system_backup  Show full system backup info\n"
    "  show_remote_tunnel       Show remote tunnel\n";

class CliTest : public ::testing::Test {
 protected:
  CliTest() : exe_(inst_.Install("halcyonixcli")) {}

  // Enough for the installed client to load; nothing listens on the port.
  void Configure() {
    inst_.SetupProperties({{"group", "staff"}});
    inst_.Write("webserver.json", R"({"Address":"127.0.0.1","Protocol":"http","Port":1})");
  }

  RunResult Run(std::vector<std::string> words, const RunOptions& opts = {}) {
    // words is taken by value, so the executable can be put in front without touching the caller's
    // vector.
    words.insert(words.begin(), exe_);
    return RunProcess(words, opts);
  }

  Installation inst_;
  std::string exe_;
};

TEST_F(CliTest, NoCommandWordListsTheVisibleCommands) {
  // Options alone, even one that takes a value, leave no command word: exit 1, usage on stderr,
  // nothing on stdout.
  for (const auto& words : {std::vector<std::string>{}, {"-v"}, {"-q", "-r", "x"}}) {
    RunResult r = Run(words);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Please specify one command of: " + kCommandList + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// The installation is left unconfigured: a command that ran would fail on it instead.
TEST_F(CliTest, UnknownCommandWords) {
  // Suggestions go by closeness, not only by prefix: a swap, a case change, a dropped letter and a
  // prefix all find a name, while bkp or status get the full list. After "--", even an exact name
  // is reported as unknown, though it is still suggested.
  struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"bakup"}, "Unknown command `bakup', did you mean `backup'?"},
      {{"Backup"}, "Unknown command `Backup', did you mean `backup'?"},
      {{"remote_tunel"}, "Unknown command `remote_tunel', did you mean `remote_tunnel'?"},
      {{"abuot"}, "Unknown command `abuot', did you mean `about'?"},
      {{"insight"}, "Unknown command `insight', did you mean `insight_scan'?"},
      {{"show_tunnel"}, "Unknown command `show_tunnel', did you mean `remote_tunnel'?"},
      {{"--", "about"}, "Unknown command `about', did you mean `about'?"},
      {{"-v", "--", "about", "backup"}, "Unknown command `about', did you mean `about'?"},
      {{"bkp"}, "Unknown command `bkp'. Please specify one command of: " + kCommandList},
      {{"status"}, "Unknown command `status'. Please specify one command of: " + kCommandList},
      {{"x"}, "Unknown command `x'. Please specify one command of: " + kCommandList},
      {{"imprt"}, "Unknown command `imprt'. Please specify one command of: " + kCommandList},
      {{"-"}, "Unknown command `-'. Please specify one command of: " + kCommandList},
      {{""}, "Unknown command `'. Please specify one command of: " + kCommandList},
      // Parsing stops at the unknown word; the help flag after it is never read.
      {{"foo", "-h"}, "Unknown command `foo'. Please specify one command of: " + kCommandList},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.words);
    // Indexing is guarded here even though every case has at least one word, the empty string
    // counting as one.
    std::string shown = c.words.empty() ? "" : c.words[0];
    EXPECT_EQ(r.exitCode, 1) << shown;
    EXPECT_EQ(r.err, c.err + "\n") << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST_F(CliTest, HelpPageListsElevenCommands) {
  // A help flag before any unknown word wins, whatever follows it: exit 0 and the full page.
  for (const auto& words : {std::vector<std::string>{"-h"}, {"-h", "foo"}, {"--help", "about"}}) {
    RunResult r = Run(words);
    EXPECT_EQ(r.exitCode, 0) << words.back();
    EXPECT_EQ(r.err, "") << words.back();
    EXPECT_NE(r.out.find("halcyonixcli [OPTIONS] <command>\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("base url of running service"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("do not prompt for answers"), std::string::npos) << r.out;
    // Asserted first, so the substr below is never given a start past the end of the output.
    ASSERT_GE(r.out.size(), kAvailable.size());
    EXPECT_EQ(r.out.substr(r.out.size() - kAvailable.size()), kAvailable);
  }
}

TEST_F(CliTest, CommandHelpShowsItsLongDescription) {
  struct {
    const char* name;
    const char* description;
  } cases[] = {{"import", "Import Backup"}, {"show_account", "Show account details"}};
  for (const auto& c : cases) {
    RunResult r = Run({c.name, "-h"});
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_NE(r.out.find(c.description), std::string::npos) << r.out;
    // The general list must be absent; that is how command help differs from the top-level page.
    EXPECT_EQ(r.out.find("Available commands:"), std::string::npos) << r.out;
  }
}

// Every selected command, the hidden one too, goes through the set-up that loads the
// installation, wherever the options stand.
TEST_F(CliTest, ChosenCommandLoadsTheConfigurationFirst) {
  const std::string prefix = "Error loading client configuration (";
  for (const auto& words : {std::vector<std::string>{"import"},
                            {"-v", "backup"},
                            {"backup", "-v"},
                            {"about", "extra", "words"},
                            {"-r", "missing.json", "about"},
                            {"about", "-d", "/nonexistent/folder"}}) {
    // The working directory is empty, so missing.json cannot exist there; the error still names
    // the configuration, which shows it is loaded before any response file is opened.
    TempDir cwd;
    RunResult r = Run(words, {.cwd = cwd.path()});
    EXPECT_EQ(r.exitCode, 1) << words[0];
    // rfind starting at position 0 works as a starts-with test.
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("response file"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, VerbosityCountsWhereverItStands) {
  auto levelThree = [&](std::vector<std::string> words) {
    // A "[3] " line on stdout means level three was reached: three -v flags reach it wherever they
    // stand, two do not.
    return Run(words).out.find("[3] ") != std::string::npos;
  };
  EXPECT_TRUE(levelThree({"-vvv", "about"}));
  EXPECT_TRUE(levelThree({"about", "-v", "--verbose", "-v"}));
  EXPECT_FALSE(levelThree({"-vv", "about"}));
}

TEST_F(CliTest, ResponseFileProblemsExitFour) {
  // Configured so that loading succeeds and the response file is the first thing to fail.
  Configure();
  TempDir cwd;
  WriteFile(cwd / "array.json", "[]");
  // Stdin carries a valid {} while this file holds [1], so an Invalid JSON error shows that the
  // file was read.
  WriteFile(cwd / "-", "[1]");
  // An unterminated string, so the parser runs into the end of input.
  WriteFile(cwd / "cut.json", R"({"a":"b)");
  MakeDirs(cwd / "folder");
  struct {
    std::string path;
    std::string err;
  } cases[] = {
      {"missing.json",
       "Error opening response file 'missing.json' (open missing.json: no such file or directory)"},
      {"array.json", "Error parsing response file 'array.json' (Invalid JSON)"},
      {"cut.json", "Error parsing response file 'cut.json' (unexpected EOF)"},
      {"folder", "Error parsing response file 'folder' (read folder: is a directory)"},
      // A lone dash is a file in the working directory, never standard input.
      {"-", "Error parsing response file '-' (Invalid JSON)"},
  };
  for (const auto& c : cases) {
    // Failures to open and failures to parse both exit 4; only the wording differs.
    RunResult r = Run({"about", "-r", c.path}, {.stdinData = "{}", .cwd = cwd.path()});
    EXPECT_EQ(r.exitCode, 4) << c.path;
    EXPECT_EQ(r.err, c.err + "\n") << c.path;
  }
}

TEST_F(CliTest, ValidOrEmptyResponseFileReachesTheCommand) {
  Configure();
  TempDir cwd;
  // The blank lines after the object must not count as extra content.
  WriteFile(cwd / "answers.json", "{\"Group\": \"x\"}\n\n");
  for (const auto& words : {std::vector<std::string>{"about", "-r", "answers.json"},
                            {"--response=", "about"},
                            {"about", "-r", ""}}) {
    RunResult r = Run(words, {.cwd = cwd.path()});
    // Success is not required, since nothing serves port 1; only exit 4 and exit 1, the
    // response-file and loading failures, are ruled out.
    EXPECT_NE(r.exitCode, 4) << words[0] << " " << words.back();
    EXPECT_NE(r.exitCode, 1) << words[0] << " " << words.back() << ": " << r.err;
    EXPECT_EQ(r.err.find("response file"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace hx::test
