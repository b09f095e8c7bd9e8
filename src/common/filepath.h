#pragma once

#include <initializer_list>
#include <string>

#include "common/error.h"

namespace hx::common {

// Lexical path rules: nothing here consults the file system.

// Collapses repeated separators and resolves "." and ".." elements; "" becomes ".".
std::string CleanPath(const std::string& path);

// The last element, trailing slashes ignored: "a/b/" gives "b", "" gives "." and "//" gives "/".
std::string BaseName(const std::string& path);

// Joins the non-empty elements with "/" and cleans the result; all empty gives "".
std::string JoinPath(std::initializer_list<std::string> elems);

// A path that names target when joined to base; fails when none can be had lexically
// (one absolute and one relative, or base climbing above target with "..").
Result<std::string> RelPath(const std::string& base, const std::string& target);

}  // namespace hx::common
