/*
 * Small process helpers: checks of the effective user and group, dropping a text's last byte,
 * lower-casing UTF-8 one code point at a time, and a program name taken from the executable's
 * path.
 */
#include "common/misc.h"

#include <cstdio>
#include <unistd.h>
#include <utf8proc.h>

#include "common/exepath.h"
#include "common/fatalError.h"

namespace hx::common {

bool IsRoot() { return ::geteuid() == 0; }

bool IsEffectiveGroup(gid_t gid) { return ::getegid() == gid; }

std::string chop(const std::string& s) { return s.substr(0, s.size() - 1); }

// Lower-casing can change a character's encoded length, so the reserve is only a hint and the
// output may differ in size from the input.
std::string ToLowerUnicode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // invalid byte: keep it as it is
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t enc[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), enc);
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

std::string BinName() {
  auto path = ExecutablePath();
  if (!path.ok()) {
    std::string line = path.error().Text() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    Exit(ExitError);
  }
  const std::string& p = path.value();
  auto slash = p.find_last_of('/');
  // Only the part after the last slash is kept, e.g. "/opt/x/Hx" gives "hx"; a path without a
  // slash is lower-cased whole.
  return ToLowerUnicode(slash == std::string::npos ? p : p.substr(slash + 1));
}

}  // namespace hx::common
