// Prompts on real descriptors: a pseudo-terminal, a pipe and a file.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#if __has_include(<pty.h>)
#include <pty.h>
#else
#include <util.h>  // forkpty on macOS
#endif

#include "cli/prompt.h"
#include "support/tempdir.h"

namespace hx::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Waits (bounded) until the terminal's echo is off (the child has entered raw mode) or on.
bool waitForEcho(int master, bool on) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    termios t;
    if (::tcgetattr(master, &t) == 0 && ((t.c_lflag & ECHO) != 0) == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Everything the child writes until it closes the terminal (bounded).
std::string drain(int master) {
  std::string out;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child's side is closed
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

struct PtyRun {
  std::string output;
  int status = -1;
};

// Runs body in a child whose standard streams are a new pseudo-terminal, types input once
// the child has switched off echo (and then typedAfter once it is back on), and collects the
// child's output.
PtyRun runOnPty(const std::function<std::string()>& body, const std::string& input,
                const std::string& typedAfter = "") {
  std::fflush(nullptr);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::string report = body();
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    ::_exit(0);
  }
  PtyRun run;
  if (pid < 0) return run;
  if (waitForEcho(master, false)) {
    (void)!::write(master, input.data(), input.size());
    if (!typedAfter.empty() && waitForEcho(master, true)) {
      (void)!::write(master, typedAfter.data(), typedAfter.size());
    }
  }
  run.output = drain(master);
  ::kill(pid, SIGKILL);  // no-op when it has ended; frees a stuck child
  ::waitpid(pid, &run.status, 0);
  ::close(master);
  return run;
}

std::string secretOnTerminal() {
  InputReader in(STDIN_FILENO);
  Console c{in, stdout};
  termios before{}, after{};
  ::tcgetattr(STDIN_FILENO, &before);
  auto got = promptPassword("Secret", false, nullptr, c);
  ::tcgetattr(STDIN_FILENO, &after);
  std::string result = got.ok() ? (*got == "hunter2" ? "match" : "mismatch") : got.error().Text();
  bool same = std::memcmp(&before, &after, sizeof before) == 0;
  return "result=" + result + " settings=" + (same ? "same" : "changed") + "\n";
}

TEST(TerminalTest, SecretIsNotEchoedAndSettingsAreRestored) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"hunter2\r", "Secret: \r\nresult=match settings=same\r\n"},
      {"hunterX\x7f" "2\n", "Secret: \r\nresult=match settings=same\r\n"},
      {"hunt\x03", "Secret: \r\nresult=interrupted settings=same\r\n"},
  };
  for (const auto& c : cases) {
    PtyRun run = runOnPty(secretOnTerminal, c.input);
    EXPECT_EQ(run.output, c.want);
    EXPECT_EQ(run.output.find("hunt"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(run.status)) << run.status;
  }
}

// After an over-long secret the rest of what was typed is still in the terminal for the next
// program: the secret reader takes no byte past the limit.
std::string overlongSecretOnTerminal() {
  InputReader in(STDIN_FILENO);
  Console c{in, stdout};
  auto got = readSecret(c);
  std::string rest;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  char buf[64];
  ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::read(STDIN_FILENO, buf, sizeof buf) : 0;
  if (n > 0) rest.assign(buf, static_cast<size_t>(n));
  return "result=" + (got.ok() ? std::string("ok") : got.error().Text()) + " rest=" + rest;
}

TEST(TerminalTest, BytesTypedPastAnOverlongSecretStayInTheTerminal) {
  PtyRun run = runOnPty(overlongSecretOnTerminal, std::string(513, 'k') + "tail\n");
  EXPECT_NE(run.output.find("result=maximum byte limit (512) exceeded rest=tail\r\n"), std::string::npos)
      << run.output;
}

// On a terminal Enter ends a secret with CR, and Enter at the next line prompt is an answer of
// its own (the default), not the rest of a CR LF line end.
std::string secretThenDefaultOnTerminal() {
  InputReader in(STDIN_FILENO);
  Console c{in, stdout};
  auto s = promptPassword("S", false, nullptr, c);
  auto b = promptBool("B", true, c);
  if (!s.ok() || !b.ok()) return "error\n";
  return std::string("answer=") + (*b ? "yes" : "no") + "\n";
}

TEST(TerminalTest, EnterAfterASecretIsTheNextAnswer) {
  PtyRun run = runOnPty(secretThenDefaultOnTerminal, "pw\r", "\nn\n");
  EXPECT_NE(run.output.find("answer=yes"), std::string::npos) << run.output;
}

// Piped with CR LF or CR CR LF line ends, the rest of the line end after a secret's CR is
// dropped by the next read, which only then waits for it: the secret itself returns on the CR.
TEST(TerminalTest, LineEndAfterASecretsCarriageReturn) {
  for (std::string rest : {"\nnext\n", "\r\nnext\n"}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Any read past the CR would find nothing and fail here rather than wait.
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::write(fds[1], "pw\r", 3), 3);
    InputReader in(fds[0]);
    FILE* sink = std::fopen("/dev/null", "w");
    Console con{in, sink};
    auto secret = readSecret(con);
    ASSERT_TRUE(secret.ok()) << secret.error().Text();
    EXPECT_EQ(*secret, "pw");
    ASSERT_EQ(::write(fds[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    auto line = in.ReadLine();
    ASSERT_TRUE(line.ok()) << line.error().Text();
    EXPECT_EQ(*line, "next\n");
    std::fclose(sink);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// One stream of answers: each prompt must take exactly the next line.
std::string answerAll(InputReader& in, FILE* out) {
  Console c{in, out};
  std::string got;
  auto a = promptString("A", nullptr, "", c);
  auto s = promptPassword("S", true, nullptr, c);
  auto b = promptBool("B", false, c);
  auto e = promptEnum("E", {"platform", "password"}, "", c);
  auto t = promptString("T", nullptr, "", c);
  if (!a.ok() || !s.ok() || !b.ok() || !e.ok() || !t.ok()) return "error";
  return *a + "|" + *s + "|" + (*b ? "yes" : "no") + "|" + *e + "|" + *t;
}

const char kAnswers[] = "first\n secret \n secret \ny\nPLATFORM\nlast\n";
const char kWant[] = "first| secret |yes|platform|last";

TEST(TerminalTest, AnswersPipedOnOneStreamAreAllUsedInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], kAnswers, sizeof kAnswers - 1), static_cast<ssize_t>(sizeof kAnswers - 1));
  ::close(fds[1]);
  InputReader in(fds[0]);
  FILE* sink = std::fopen("/dev/null", "w");
  EXPECT_EQ(answerAll(in, sink), kWant);
  std::fclose(sink);
  ::close(fds[0]);
}

TEST(TerminalTest, AnswersFromAFileAreAllUsedInOrder) {
  test::TempDir dir;
  test::WriteFile(dir / "answers", kAnswers);
  int fd = ::open((dir / "answers").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  InputReader in(fd);
  FILE* sink = std::fopen("/dev/null", "w");
  EXPECT_EQ(answerAll(in, sink), kWant);
  std::fclose(sink);
  ::close(fd);
}

TEST(TerminalTest, LongLinesAcrossReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string big(10000, 'x');
  std::thread writer([&] {
    std::string data = big + "\nshort\n";
    (void)!::write(fds[1], data.data(), data.size());
    ::close(fds[1]);
  });
  InputReader in(fds[0]);
  auto first = in.ReadLine();
  auto second = in.ReadLine();
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, big + "\n");
  EXPECT_EQ(*second, "short\n");
}

// Each prompt takes its answer and not one byte more, so a later reader of the same pipe or
// file (another prompt, or the next program) gets what follows.
TEST(TerminalTest, PromptsLeaveWhatFollowsTheirAnswerUnread) {
  using Ask = std::function<bool(Console&)>;
  struct Case {
    std::string name, input;
    Ask ask;
  } cases[] = {
      {"line", "answer\nREST\nmore\n",
       [](Console& c) { return promptString("A", nullptr, "", c).ok(); }},
      {"confirmed secret", "s3cret\ns3cret\nREST\n",
       [](Console& c) { return promptPassword("S", true, nullptr, c).ok(); }},
      {"yes/no", "y\nREST", [](Console& c) { return promptBool("B", false, c).ok(); }},
      {"over-long secret", std::string(513, 'k') + "REST\n",
       [](Console& c) { return !readSecret(c).ok(); }},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const std::string rest = c.input.substr(c.input.find("REST"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::close(fds[1]);
    test::WriteFile(dir / "in", c.input);
    int file = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    FILE* sink = std::fopen("/dev/null", "w");
    for (int fd : {fds[0], file}) {
      InputReader in(fd);
      Console con{in, sink};
      EXPECT_TRUE(c.ask(con)) << c.name;
    }
    std::string piped(rest.size() + 1, '\0');
    ssize_t n = ::read(fds[0], piped.data(), piped.size());
    piped.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(piped, rest) << c.name;
    EXPECT_EQ(::lseek(file, 0, SEEK_CUR), static_cast<off_t>(c.input.size() - rest.size())) << c.name;
    std::fclose(sink);
    ::close(fds[0]);
    ::close(file);
  }
}

}  // namespace
}  // namespace hx::cli
