#include "cli/responses.h"

#include <cstdint>
#include <limits>

#include "cli/console.h"
#include "cli/jsonTokens.h"
#include "common/dirnames.h"
#include "common/fatalError.h"
#include "common/misc.h"

namespace hx::cli {

namespace {

common::Error InvalidJson() { return common::NewError("Invalid JSON"); }

// Truncated toward zero; anything outside the signed 64-bit range is its smallest value.
std::string NumberText(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(v >= -kTwo63 && v < kTwo63)) {
    return std::to_string(std::numeric_limits<int64_t>::min());
  }
  return std::to_string(static_cast<int64_t>(v));
}

// Standard input read as the response file: a read error names the file, as for any other.
class NamedInput : public ByteReader {
 public:
  NamedInput(InputReader& in, const std::string& path) : in_(in), path_(path) {}
  common::Result<size_t> Read(char* buf, size_t len) override {
    auto n = in_.Read(buf, len);
    if (n.ok()) return n;
    if (const auto* e = n.error().As<common::SyscallError>()) {
      return common::NewFileError("read", path_, e->Errno());
    }
    return n.error();
  }

 private:
  InputReader& in_;
  const std::string& path_;
};

std::string descriptorName(int fd) {
  switch (fd) {
    case 0: return "standard input";
    case 1: return "standard output";
    case 2: return "standard error";
    default: return common::Sprintf("descriptor %d", fd);
  }
}

}  // namespace

// Opened again by path, standard input given as the response file (/dev/stdin, or the file
// that it was redirected from) would start over at offset 0 when it is a regular file, and
// the prompts would then take the answers a second time. It is read through the prompts'
// own reader instead, so what it takes is gone for them, as with a pipe. A file that this
// process holds open only for writing, as standard input or any other descriptor, cannot be
// read that way: a regular file is then opened by its path, anything else is refused.
common::Result<Responses> LoadResponseFile(const std::string& path, common::Fd& file) {
  common::Result<Responses> parsed = common::Error();
  if (auto fd = WriteOnlyDescriptorOf(path)) {
    return common::CausedFatalf(common::ExitInvalidResponse,
                                common::Errorf("%s is not open for reading", descriptorName(*fd)),
                                "Error opening response file '%s'", path);
  }
  if (IsReadableStandardInput(path)) {
    NamedInput in(StdConsole().in, path);
    parsed = ParseResponses(in);
  } else {
    auto opened = common::OpenForReading(path);
    if (!opened.ok()) {
      return common::CausedFatalf(common::ExitInvalidResponse, opened.error(),
                                  "Error opening response file '%s'", path);
    }
    file = std::move(opened).value();
    FdReader reader(file.get(), path);
    parsed = ParseResponses(reader);
  }
  if (!parsed.ok()) {
    file.reset();
    return common::CausedFatalf(common::ExitInvalidResponse, parsed.error(),
                                "Error parsing response file '%s'", path);
  }
  return parsed;
}

common::Result<Responses> ParseResponses(ByteReader& rdr) {
  using Kind = JsonToken::Kind;
  JsonTokenReader tokens(rdr);
  Responses answers;
  bool started = false, ended = false, expectKey = true;
  std::string key;
  for (;;) {
    HX_ASSIGN_OR_RETURN(JsonToken t, tokens.Next());
    if (t.kind == Kind::End) {
      if (ended) return answers;
      return InvalidJson();
    }
    if (!started) {
      if (t.kind != Kind::Delim || t.delim != '{') return InvalidJson();
      started = true;
      continue;
    }
    if (ended) return InvalidJson();
    if (t.kind == Kind::Delim) {
      if (t.delim != '}') return InvalidJson();
      ended = true;
      continue;
    }
    if (expectKey) {
      if (t.kind != Kind::String) return InvalidJson();
      key = common::ToLowerUnicode(t.text);
      expectKey = false;
      continue;
    }
    if (t.kind == Kind::String) answers[key] = t.text;
    if (t.kind == Kind::Bool) answers[key] = t.boolean ? "true" : "false";
    if (t.kind == Kind::Number) answers[key] = NumberText(t.number);
    expectKey = true;
  }
}

}  // namespace hx::cli
