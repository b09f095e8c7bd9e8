/*
 * Checks error values and how they end a process. Fatal attaches an exit code to a message,
 * CausedFatal adds a cause in parentheses, ExitCodeFor maps any error to an exit code, and
 * HandleGlobalError and SilentHandleGlobalError print (or do not print) and exit with that code.
 * Identity matching through Is, and errno matching through IsErrno, are checked alongside.
 */
#include "common/fatalError.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(FatalErrorTest, TextWithAndWithoutCause) {
  EXPECT_EQ(Fatal(3, "Unable to find valid JRE").Text(), "Unable to find valid JRE");
  // A file error's text reads as "<op> <path>: <lowercase reason>", which shows up inside the
  // parentheses below.
  Error cause = NewFileError("open", "/x/qxjre", ENOENT);
  EXPECT_EQ(CausedFatal(3, cause, "Unable to find valid JRE").Text(),
            "Unable to find valid JRE (open /x/qxjre: no such file or directory)");
  EXPECT_EQ(Fatalf(2, "'%s' is %d", "a", 7).Text(), "'a' is 7");
}

// When a fatal error is the cause of another, Is still finds the inner one, and its code wins:
// ExitServiceNotRunning, not ExitInvalidResponse.
TEST(FatalErrorTest, CausedFatalKeepsInnermostFatal) {
  Error inner = Fatal(ExitServiceNotRunning, "Service not running");
  Error got = CausedFatalf(ExitInvalidResponse, inner, "Error parsing response file '%s'", "r.json");
  EXPECT_TRUE(got.Is(inner));
  EXPECT_EQ(ExitCodeFor(got), ExitServiceNotRunning);
  EXPECT_TRUE(CausedFatal(1, inner, "x").Is(inner));
}

// Help gives 0, another parser error gives 1, a Fatal gives its own code, and a plain error gives
// 2.
TEST(FatalErrorTest, ExitCodes) {
  EXPECT_EQ(ExitCodeFor(NewParserError(ParserError::Kind::Help, "help")), 0);
  EXPECT_EQ(ExitCodeFor(NewParserError(ParserError::Kind::Other, "unknown flag `x'")), 1);
  EXPECT_EQ(ExitCodeFor(Fatal(6, "running")), 6);
  EXPECT_EQ(ExitCodeFor(NewError("plain")), 2);
  // A fatal error given context becomes a plain error.
  EXPECT_EQ(ExitCodeFor(Wrap(Fatal(5, "Service not running"), "Error retrieving status of task 1")), 2);
}

// ProcessNotFound is matched by identity: a new error with the same text is not it.
TEST(FatalErrorTest, ProcessNotFoundByIdentity) {
  EXPECT_TRUE(ProcessNotFound.Is(ProcessNotFound));
  EXPECT_FALSE(NewError("Process not found").Is(ProcessNotFound));
  EXPECT_EQ(ProcessNotFound.Text(), "Process not found");
}

// Only errors made by NewFileError answer IsErrno. A syscall error with the same errno, and an
// empty Error, do not.
TEST(FatalErrorTest, IsErrnoOnlyForFileErrors) {
  EXPECT_TRUE(IsErrno(NewFileError("open", "/p", ENOENT), ENOENT));
  EXPECT_FALSE(IsErrno(NewFileError("open", "/p", EACCES), ENOENT));
  EXPECT_FALSE(IsErrno(NewSyscallError("pipe", ENOENT), ENOENT));
  EXPECT_FALSE(IsErrno(Error(), ENOENT));
}

using HandlerDeathTest = ::testing::Test;

// Both handlers exit with ExitCodeFor's code. HandleGlobalError prints the text and a newline,
// except for parser errors, and the silent variant prints nothing. An empty Error returns without
// exiting, so the two last calls let the test go on.
TEST(HandlerDeathTest, HandleGlobalErrorPrintsAndExits) {
  EXPECT_EXIT(HandleGlobalError(CausedFatal(1, NewFileError("open", "/i/setup.properties", ENOENT),
                                            "Error loading client configuration")),
              ::testing::ExitedWithCode(1),
              "^Error loading client configuration \\(open /i/setup.properties: no such file or directory\\)\n$");
  EXPECT_EXIT(HandleGlobalError(NewError("plain")), ::testing::ExitedWithCode(2), "^plain\n$");
  EXPECT_EXIT(HandleGlobalError(NewParserError(ParserError::Kind::Other, "x")), ::testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(SilentHandleGlobalError(Fatal(5, "Service not running")), ::testing::ExitedWithCode(5), "^$");
  EXPECT_EXIT(SilentHandleGlobalError(NewParserError(ParserError::Kind::Help, "Usage:")), ::testing::ExitedWithCode(0), "^$");
  HandleGlobalError(Error());  // no error: returns
  SilentHandleGlobalError(Error());
}

}  // namespace
}  // namespace hx::common
