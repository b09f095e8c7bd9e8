/*
 * Tests the command-line Parser by feeding it argument lists and checking the option values it
 * binds, the plain words it returns, the error it produces and the text it writes to two captured
 * streams. LauncherRun and Client each own a Parser whose option table points into their own
 * fields. Each one sends the parser's output to Capture temp files and puts a program-name word in
 * front of the test words before calling Parse, so every case builds a fresh instance. Help
 * requests and parse failures both come back as errors holding a ParserError of kind Help or
 * Other. The last two tests call the EditDistance and UnquoteDoubleQuoted helpers directly.
 */
#include "common/cmdline.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "common/cmdlineText.h"

namespace hx::common {
namespace {

using Words = std::vector<std::string>;

// A stream whose contents the test can read back.
class Capture {
 public:
  // std::tmpfile gives an anonymous read/write file that is removed when closed, so nothing is
  // left on disk after the test.
  Capture() : f_(std::tmpfile()) {}
  ~Capture() { std::fclose(f_); }
  FILE* get() const { return f_; }
  // Flushes pending writes and rewinds before reading, so Text can be called more than once on the
  // same stream. Each call rereads everything from the start in 4096-byte chunks until fread
  // returns 0.
  std::string Text() const {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
    return s;
  }

 private:
  FILE* f_;
};

// Defaults match what the parser leaves untouched, so a case's want only names the fields a flag
// should change. verbose counts occurrences rather than acting as a bool.
struct LauncherOptions {
  std::string installDir, jreDir;
  bool background = false, kill = false, query = false;
  int verbose = 0;
  std::vector<std::string> plain;
};

// opts and the two Captures are declared before parser, so the pointers in its option table refer
// to members that are already constructed.
struct LauncherRun {
  LauncherOptions opts;
  Capture out, err;
  Error error;
  // Each row gives a short letter, a long name, an argument placeholder (empty for flags that take
  // no argument), a description and a target. The help page shows the placeholder as "=dir".
  Parser parser{{
      {'d', "installdir", "dir", "Lumetrix installation directory", &opts.installDir},
      {'j', "jredir", "dir", "JRE directory", &opts.jreDir},
      {'b', "background", "", "run Lumetrix service in the background", &opts.background},
      {'k', "kill", "", "kill running Lumetrix service", &opts.kill},
      {'q', "query", "", "check if the Lumetrix service is running", &opts.query},
      {'v', "verbose", "", "increase verbosity", &opts.verbose},
  }};

  // argv[0] is a fixed path; the usage line uses only its last component. plain is filled only on
  // success, but error is assigned in every case, and an empty Error tests false.
  explicit LauncherRun(const Words& words, int width = 80) {
    parser.SetStreams(out.get(), err.get());
    parser.SetWidth(width);
    Words argv{"/opt/x/bin/halcyonixd"};
    argv.insert(argv.end(), words.begin(), words.end());
    auto result = parser.Parse(argv);
    if (result.ok()) opts.plain = result.value();
    error = result.error();
  }
};

// Wraps each word in brackets so empty words and spaces show up in failure messages, e.g. {"a",
// ""} gives "[a][]".
std::string Joined(const Words& words) {
  std::string s;
  for (const auto& w : words) s += "[" + w + "]";
  return s;
}

// The cases set out the parsing rules: short flags bundle; -dv gives installDir "v"; -d takes the
// next word even if it is "-" or "---x". The first "--" ends option parsing and a later one is
// kept as plain. One "=" after a short flag is dropped, so "-d=/i=2" gives "/i=2". The last
// repeated value wins, and a double-quoted argument is unquoted with its escapes decoded, so
// "\"\"" gives an empty string.
TEST(Parser, ReadsOptionsAndPlainWords) {
  struct {
    Words words;
    LauncherOptions want;
  } cases[] = {
      {{}, {}},
      {{"-vvv"}, {.verbose = 3}},
      {{"-v", "-v", "--verbose"}, {.verbose = 3}},
      {{"-bkq"}, {.background = true, .kill = true, .query = true}},
      {{"-b", "--background"}, {.background = true}},
      {{"a", "-b", "b", "--", "-v", "--", "-"}, {.background = true, .plain = {"a", "b", "-v", "--", "-"}}},
      {{"-", "", "---x"}, {.plain = {"-", "", "---x"}}},
      {{"-d", "/i", "--jredir", "/j"}, {.installDir = "/i", .jreDir = "/j"}},
      {{"--installdir=/i", "--jredir=", "x"}, {.installDir = "/i", .plain = {"x"}}},
      {{"-d/i"}, {.installDir = "/i"}},
      {{"-d=/i=2"}, {.installDir = "/i=2"}},
      {{"-dv"}, {.installDir = "v"}},
      {{"-vd", "/i"}, {.installDir = "/i", .verbose = 1}},
      {{"--installdir=-v"}, {.installDir = "-v"}},
      {{"-d", "-"}, {.installDir = "-"}},
      {{"-d", "---x"}, {.installDir = "---x"}},
      {{"-d", ""}, {}},
      {{"-d", "/a", "-d", "/b"}, {.installDir = "/b"}},
      {{"-d", "\"a\\tb \\\"c\\\" \\u00e9\\x41\\101\""}, {.installDir = "a\tb \"c\" \u00e9AA"}},
      {{"-d", "\"\""}, {}},
      {{"-d", "a\"b"}, {.installDir = "a\"b"}},
  };
  // A fresh run per case keeps bound values from carrying over, and a successful parse must print
  // nothing on either stream.
  for (const auto& c : cases) {
    LauncherRun run(c.words);
    ASSERT_FALSE(run.error) << Joined(c.words) << ": " << run.error.Text();
    const LauncherOptions& got = run.opts;
    EXPECT_EQ(got.installDir, c.want.installDir) << Joined(c.words);
    EXPECT_EQ(got.jreDir, c.want.jreDir) << Joined(c.words);
    EXPECT_EQ(got.background, c.want.background) << Joined(c.words);
    EXPECT_EQ(got.kill, c.want.kill) << Joined(c.words);
    EXPECT_EQ(got.query, c.want.query) << Joined(c.words);
    EXPECT_EQ(got.verbose, c.want.verbose) << Joined(c.words);
    EXPECT_EQ(got.plain, c.want.plain) << Joined(c.words);
    EXPECT_EQ(run.out.Text() + run.err.Text(), "") << Joined(c.words);
  }
}

// Every failure is kind Other, its exact text plus a newline goes to the error stream, and nothing
// goes to out. -dv succeeds but -vdx fails, so an attached argument is taken only when the flag
// opens the bundle. An unknown flag is named without dashes, and a multi-byte UTF-8 letter is
// reported whole. In "a -x -h" the unknown flag stops parsing before -h is seen.
TEST(Parser, OptionErrors) {
  const std::string d = "-d, --installdir";
  struct {
    Words words;
    std::string want;
  } cases[] = {
      {{"-d"}, "expected argument for flag `" + d + "'"},
      {{"--installdir"}, "expected argument for flag `" + d + "'"},
      {{"-vd"}, "expected argument for flag `" + d + "'"},
      {{"-vdx"}, "expected argument for flag `" + d + "'"},
      {{"-d", "-v"}, "expected argument for flag `" + d + "', but got option `-v'"},
      {{"--installdir", "--query"}, "expected argument for flag `" + d + "', but got option `--query'"},
      {{"-d", "--"}, "expected argument for flag `" + d + "', but got double dash `--'"},
      {{"--bogus"}, "unknown flag `bogus'"},
      {{"--bogus=1"}, "unknown flag `bogus'"},
      {{"--Verbose"}, "unknown flag `Verbose'"},
      {{"-x"}, "unknown flag `x'"},
      {{"-vVv"}, "unknown flag `V'"},
      {{"-v\xc3\xa9"}, "unknown flag `\xc3\xa9'"},
      {{"a", "-x", "-h"}, "unknown flag `x'"},
      {{"--verbose=1"}, "bool flag `-v, --verbose' cannot have an argument"},
      {{"--background="}, "bool flag `-b, --background' cannot have an argument"},
      {{"-bv=1"}, "bool flag `-v, --verbose' cannot have an argument"},
      {{"--help=1"}, "bool flag `-h, --help' cannot have an argument"},
      {{"-d", "\"abc"}, "invalid argument for flag `" + d + "' (expected string): invalid syntax"},
      {{"-d\"a\"b\""}, "invalid argument for flag `" + d + "' (expected string): invalid syntax"},
      {{"--jredir=\"\\q\""}, "invalid argument for flag `-j, --jredir' (expected string): invalid syntax"},
  };
  for (const auto& c : cases) {
    LauncherRun run(c.words);
    ASSERT_TRUE(run.error) << Joined(c.words);
    const auto* pe = run.error.As<ParserError>();
    ASSERT_NE(pe, nullptr) << Joined(c.words);
    EXPECT_EQ(pe->GetKind(), ParserError::Kind::Other) << Joined(c.words);
    EXPECT_EQ(run.error.Text(), c.want) << Joined(c.words);
    EXPECT_EQ(run.err.Text(), c.want + "\n") << Joined(c.words);
    EXPECT_EQ(run.out.Text(), "") << Joined(c.words);
  }
}

// Descriptions start at column 26: two spaces plus the 20-character "-d, --installdir=dir" plus
// four spaces. The Help Options section comes from the parser itself, since no row declares -h.
const char kLauncherHelp[] =
    "Usage:\n"
    "  halcyonixd [OPTIONS]\n"
    "\n"
    "Application Options:\n"
    "  -d, --installdir=dir    Lumetrix installation directory\n"
    "  -j, --jredir=dir        JRE directory\n"
    "  -b, --background        run Lumetrix service in the background\n"
    "  -k, --kill              kill running Lumetrix service\n"
    "  -q, --query             check if the Lumetrix service is running\n"
    "  -v, --verbose           increase verbosity\n"
    "\n"
    "Help Options:\n"
    "  -h, --help              Show this help message\n";

// Help wins over later problems: "--help --bogus" and "x -vh -d" still print the page. The page
// goes to out, not err, and the error text is the page without its final newline.
TEST(Parser, HelpStopsParsingAndPrintsThePage) {
  for (const Words& words : {Words{"-h"}, Words{"--help", "--bogus"}, Words{"x", "-vh", "-d"}}) {
    LauncherRun run(words);
    ASSERT_TRUE(run.error) << Joined(words);
    const auto* pe = run.error.As<ParserError>();
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->GetKind(), ParserError::Kind::Help);
    EXPECT_EQ(run.error.Text() + "\n", kLauncherHelp);
    EXPECT_EQ(run.out.Text(), kLauncherHelp) << Joined(words);
    EXPECT_EQ(run.err.Text(), "");
  }
}

// The program name is the last non-empty path component after trailing slashes are dropped. An
// empty word gives "." and a word made only of slashes gives "/". Only the text before the first
// blank line is compared.
TEST(Parser, UsageLineNamesTheProgramByItsFirstWord) {
  struct {
    std::string first, want;
  } cases[] = {
      {"/opt/x/bin/halcyonixd", "halcyonixd"},
      {"x/foo/", "foo"},
      {"some//dir//foo//", "foo"},
      {"foo", "foo"},
      {"", "."},
      {"/", "/"},
      {"///", "/"},
  };
  for (const auto& c : cases) {
    Capture out, err;
    Parser parser({});
    parser.SetStreams(out.get(), err.get());
    (void)parser.Parse({c.first, "-h"});
    EXPECT_EQ(out.Text().substr(0, out.Text().find("\n\n")), "Usage:\n  " + c.want + " [OPTIONS]") << c.first;
  }
}

// At width 50 the first -b line reaches 49 columns, and adding " the" would make it 53. The
// overflow wraps at a word boundary and is indented to the description column.
TEST(Parser, HelpWrapsDescriptionsToTheWidth) {
  LauncherRun run({"-h"}, 50);
  std::string page = run.out.Text();
  EXPECT_NE(page.find("  -b, --background        run Lumetrix service in\n"
                      "                          the background\n"
                      "  -k, --kill              kill running Lumetrix\n"
                      "                          service\n"),
            std::string::npos)
      << page;
}

// Each command callback records its name and arguments and returns commandError, so a test makes a
// command fail by setting that field before Parse. The callbacks capture this, so they write into
// this Client.
struct Client {
  std::string url, installDir, response;
  bool quiet = false;
  int verbose = 0;
  std::string ran;
  Words ranWith;
  Error commandError;
  Capture out, err;
  Parser parser{{
      {'u', "url", "URL", "base url of running service", &url},
      {'d', "installdir", "dir", "halcyonix client installation directory", &installDir},
      {'r', "response", "file", "response file", &response},
      {'q', "quiet", "", "do not prompt for answers", &quiet},
      {'v', "verbose", "", "increase verbosity", &verbose},
  }};

  // Commands are added out of order, yet the tests expect alphabetical listings. They also expect
  // "import", the only row passing true, to run while being left out of every command list and
  // suggestion.
  Client() {
    parser.SetStreams(out.get(), err.get());
    parser.SetWidth(80);
    struct Row {
      const char *name, *shortDesc, *longDesc;
    } rows[] = {
        {"show_remote_tunnel", "Show remote tunnel", "Show remote tunnel configuration"},
        {"about", "About client", "Display client information"},
        {"backup", "Backup", "Backup"},
        {"check_update", "Check for updates", "Check for client updates"},
        {"create_account", "Create account", "Create new account"},
        {"full_system_backup", "Configure Full System Backup", "Configure Full System Backup"},
        {"import", "Import", "Import Backup"},
        {"insight_scan", "Queue insight scan", "Queue insight scan task"},
        {"reconnect_account", "Reconnect to account", "Reconnect to an existing account"},
        {"remote_tunnel", "Configure remote tunnel", "Configure remote tunnel"},
        {"show_account", "Show account", "Show account details"},
        {"show_full_system_backup", "Show full system backup info", "Show full system backup info"},
    };
    for (const auto& r : rows) {
      std::string name = r.name;
      parser.AddCommand({name, r.shortDesc, r.longDesc, name == "import", [this, name](const Words& args) {
                           ran = name;
                           ranWith = args;
                           return Status(commandError);
                         }});
    }
  }

  // Puts the program name in front of the words, as LauncherRun does.
  Result<Words> Parse(const Words& words) {
    Words argv{"halcyonixcli"};
    argv.insert(argv.end(), words.begin(), words.end());
    return parser.Parse(argv);
  }
};

// Options are accepted before and after the command name, and the words after it reach the
// callback and are also returned by Parse. In "-r backup about x", -r consumes "backup" as its
// value, so "about" is the command.
TEST(ParserCommands, SelectsAndRunsTheCommand) {
  struct {
    Words words;
    std::string command;
    Words args;
    int verbose;
  } cases[] = {
      {{"backup"}, "backup", {}, 0},
      {{"-v", "backup"}, "backup", {}, 1},
      {{"backup", "-vvv"}, "backup", {}, 3},
      {{"import", "-v", "a", "--", "-v", "about"}, "import", {"a", "-v", "about"}, 1},
      {{"-r", "backup", "about", "x"}, "about", {"x"}, 0},
      {{"about", "foo", "-h"}, "", {}, 0},  // help for the chosen command, nothing runs
  };
  for (const auto& c : cases) {
    Client client;
    auto result = client.Parse(c.words);
    EXPECT_EQ(client.ran, c.command) << Joined(c.words);
    EXPECT_EQ(client.verbose, c.verbose) << Joined(c.words);
    if (c.command.empty()) continue;
    ASSERT_TRUE(result.ok()) << Joined(c.words) << ": " << result.error().Text();
    EXPECT_EQ(client.ranWith, c.args) << Joined(c.words);
    EXPECT_EQ(result.value(), c.args) << Joined(c.words);
  }
}

// No command selected gives the list of visible commands. The test expects "insight" to get a
// suggestion but "bkp" not, although "bkp" is closer by EditDistance (3 against 5), so suggestions
// are not chosen by distance alone. After "--", "about" is not taken as a command. An unknown
// command is reported before any later flag, including -h.
TEST(ParserCommands, CommandErrors) {
  const std::string list =
      "about, backup, check_update, create_account, full_system_backup, insight_scan, "
      "reconnect_account, remote_tunnel, show_account, show_full_system_backup or show_remote_tunnel";
  struct {
    Words words;
    std::string want;
  } cases[] = {
      {{}, "Please specify one command of: " + list},
      {{"-v"}, "Please specify one command of: " + list},
      {{"--"}, "Please specify one command of: " + list},
      {{"bakup"}, "Unknown command `bakup', did you mean `backup'?"},
      {{"Backup"}, "Unknown command `Backup', did you mean `backup'?"},
      {{"remote_tunel"}, "Unknown command `remote_tunel', did you mean `remote_tunnel'?"},
      {{"abuot"}, "Unknown command `abuot', did you mean `about'?"},
      {{"insight"}, "Unknown command `insight', did you mean `insight_scan'?"},
      {{"show_tunnel"}, "Unknown command `show_tunnel', did you mean `remote_tunnel'?"},
      {{"--", "about"}, "Unknown command `about', did you mean `about'?"},
      {{"status"}, "Unknown command `status'. Please specify one command of: " + list},
      {{"x"}, "Unknown command `x'. Please specify one command of: " + list},
      {{"imprt"}, "Unknown command `imprt'. Please specify one command of: " + list},
      {{"bkp"}, "Unknown command `bkp'. Please specify one command of: " + list},
      {{"-"}, "Unknown command `-'. Please specify one command of: " + list},
      {{""}, "Unknown command `'. Please specify one command of: " + list},
      {{"foo", "-h"}, "Unknown command `foo'. Please specify one command of: " + list},
      {{"foo", "--bogus"}, "Unknown command `foo'. Please specify one command of: " + list},
      {{"about", "-x"}, "unknown flag `x'"},
  };
  for (const auto& c : cases) {
    Client client;
    auto result = client.Parse(c.words);
    ASSERT_FALSE(result.ok()) << Joined(c.words);
    const auto* pe = result.error().As<ParserError>();
    ASSERT_NE(pe, nullptr) << Joined(c.words);
    EXPECT_EQ(pe->GetKind(), ParserError::Kind::Other) << Joined(c.words);
    EXPECT_EQ(client.err.Text(), c.want + "\n") << Joined(c.words);
    EXPECT_EQ(client.out.Text(), "") << Joined(c.words);
    EXPECT_EQ(client.ran, "") << Joined(c.words);
  }
}

// The callback's error comes back so that Is matches the original, and its text is printed to err
// with a newline.
TEST(ParserCommands, ACommandsErrorIsPrintedAndReturnedUnchanged) {
  Client client;
  client.commandError = NewError("Service not running");
  auto result = client.Parse({"about"});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().Is(client.commandError));
  EXPECT_EQ(client.err.Text(), "Service not running\n");
  EXPECT_EQ(client.out.Text(), "");
}

// Command names are padded so descriptions start at column 27: two spaces, the 23-character
// show_full_system_backup, then two spaces. "-h foo" gives the program page because help comes
// before the unknown word. A command's page shows its long description instead of the command
// list.
TEST(ParserCommands, HelpPages) {
  const std::string options =
      "Application Options:\n"
      "  -u, --url=URL           base url of running service\n"
      "  -d, --installdir=dir    halcyonix client installation directory\n"
      "  -r, --response=file     response file\n"
      "  -q, --quiet             do not prompt for answers\n"
      "  -v, --verbose           increase verbosity\n"
      "\n"
      "Help Options:\n"
      "  -h, --help              Show this help message\n";
  const std::string programPage =
      "Usage:\n"
      "  halcyonixcli [OPTIONS] <command>\n"
      "\n" +
      options +
      "\n"
      "Available commands:\n"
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
  struct {
    Words words;
    std::string want;
  } cases[] = {
      {{"-h", "foo"}, programPage},
      {{"-v", "--help"}, programPage},
      {{"backup", "-h"}, "Usage:\n  halcyonixcli [OPTIONS] backup\n\nBackup\n\n" + options},
      {{"-v", "import", "--help"}, "Usage:\n  halcyonixcli [OPTIONS] import\n\nImport Backup\n\n" + options},
  };
  for (const auto& c : cases) {
    Client client;
    auto result = client.Parse(c.words);
    ASSERT_FALSE(result.ok()) << Joined(c.words);
    const auto* pe = result.error().As<ParserError>();
    ASSERT_NE(pe, nullptr) << Joined(c.words);
    EXPECT_EQ(pe->GetKind(), ParserError::Kind::Help) << Joined(c.words);
    EXPECT_EQ(client.out.Text(), c.want) << Joined(c.words);
    EXPECT_EQ(client.err.Text(), "") << Joined(c.words);
    EXPECT_EQ(client.ran, "") << Joined(c.words);
  }
}

// "abuot" against "about" is 2, so a swap of neighbours costs two edits. The é case is 2 because
// each two-byte é counts as one character; counting bytes would give 4.
TEST(CmdlineText, EditDistance) {
  struct {
    std::string a, b;
    size_t want;
  } cases[] = {
      {"", "about", 5}, {"about", "about", 0}, {"abuot", "about", 2}, {"bkp", "backup", 3},
      {"insight", "insight_scan", 5}, {"\xc3\xa9t\xc3\xa9", "ete", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(CmdlineText, UnquoteDoubleQuoted) {
  struct {
    std::string in;
    bool ok;
    std::string want;
  } cases[] = {
      {R"("")", true, ""},
      {R"("plain é")", true, "plain \xc3\xa9"},
      {R"("\a\b\f\n\r\t\v\\\"")", true, "\a\b\f\n\r\t\v\\\""},
      {R"("\x41\101\u00e9\U0001F600")", true, "AA\xc3\xa9\xF0\x9F\x98\x80"},
      {R"(")", false, ""},
      {R"("abc)", false, ""},
      {R"("a"b")", false, ""},
      {"\"a\nb\"", false, ""},
      {R"("\'")", false, ""},
      {R"("\q")", false, ""},
      {R"("\x4")", false, ""},
      {R"("\400")", false, ""},
      {R"("\uD800")", false, ""},
      {R"("\U00110000")", false, ""},
      {R"("end\")", false, ""},
  };
  for (const auto& c : cases) {
    auto got = UnquoteDoubleQuoted(c.in);
    ASSERT_EQ(got.ok(), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(got.value(), c.want) << c.in;
    else EXPECT_EQ(got.error().Text(), "invalid syntax") << c.in;
  }
}

}  // namespace
}  // namespace hx::common
