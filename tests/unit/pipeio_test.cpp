/*
 * Exercises the pipe helpers on real pipes. A write with no reader must come back as a "broken
 * pipe" error while SigpipeIgnored is in scope, and SIGPIPE must be at its default handling once
 * that scope ends. Deadlines must end a blocked write or read with an "i/o timeout" error.
 * ReadUntil must still return the bytes that arrived before its deadline, and a closed write end
 * must read as "EOF".
 */
#include "common/pipeio.h"

#include <gtest/gtest.h>

#include "common/fd.h"

namespace hx::common {
namespace {

// Turns a relative wait into an absolute steady_clock deadline, counted from the moment the call
// is made.
Deadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

TEST(PipeIoTest, WriteToAPipeWithoutReaderFailsWithoutSignalAndRestoresTheDisposition) {
  auto p = MakePipe();
  ASSERT_TRUE(p.ok());
  // Closing the read end leaves the pipe without a reader, so the write gets EPIPE and the process
  // would also get SIGPIPE unless it is ignored.
  p->read.reset();
  Status s;
  {
    SigpipeIgnored quiet;
    s = WriteAll(p->write.get(), "|1", "frame", in(std::chrono::seconds(5)));
  }
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "write |1: broken pipe");
  struct sigaction now {};
  // A null new action only queries the current disposition and changes nothing.
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(PipeIoTest, DeadlinesEndWaitsWithATimeout) {
  auto p = MakePipe();
  ASSERT_TRUE(p.ok());
  // Nobody reads: the write fills the pipe and then waits out its deadline.
  std::string big(4 << 20, 'x');
  Status w = WriteAll(p->write.get(), "|1", big, in(std::chrono::milliseconds(200)));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().Text(), "write |1: i/o timeout");

  auto q = MakePipe();
  ASSERT_TRUE(q.ok());
  ASSERT_EQ(::write(q->write.get(), "abc", 3), 3);
  Error err;
  // The three bytes come back even though the read then timed out; the timeout is reported through
  // err.
  EXPECT_EQ(ReadUntil(q->read.get(), "|0", in(std::chrono::milliseconds(200)), err), "abc");
  EXPECT_EQ(err.Text(), "read |0: i/o timeout");

  // With no writer left, a read sees end of file, which ReadFull reports as "EOF" instead of
  // waiting.
  q->write.reset();
  FdReader r(q->read.get(), "|0", in(std::chrono::seconds(5)));
  char c;
  EXPECT_EQ(ReadFull(r, &c, 1).error().Text(), "EOF");
}

}  // namespace
}  // namespace hx::common
