#pragma once

#include <string>

namespace hx::cli {

// A command's result on standard output, written in one piece; write errors are ignored.
void PrintOut(const std::string& text);
// A completion notice on standard error, written in one piece; write errors are ignored.
void PrintNotice(const std::string& text);

}  // namespace hx::cli
