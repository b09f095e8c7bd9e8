#include "cli/output.h"

#include <cstdio>

namespace hx::cli {
namespace {

void writeAll(FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

void PrintOut(const std::string& text) { writeAll(stdout, text); }

void PrintNotice(const std::string& text) { writeAll(stderr, text); }

}  // namespace hx::cli
