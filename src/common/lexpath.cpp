/*
 * Cleans slash-separated paths purely as text, splitting on '/' and keeping a stack of elements.
 */
#include "common/lexpath.h"

#include <vector>

namespace hx::common {

std::string LexicalClean(const std::string& path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> elems;
  size_t start = 0;
  // Uses <= so the last element, which is empty after a trailing slash, is still read.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string elem = path.substr(start, end - start);
    start = end + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the element before it unless that one is itself an unresolved "..", so
      // "../../x" keeps both.
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(elem);  // a relative path may climb above its start; "/.." is "/"
      }
      continue;
    }
    elems.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i > 0) out += "/";
    out += elems[i];
  }
  return out.empty() ? "." : out;
}

std::string LexicalDir(const std::string& path) {
  size_t slash = path.rfind('/');
  // The slash is kept, so "/a" gives "/" rather than "."; for example, "a/b/../c" gives "a".
  return LexicalClean(slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

}  // namespace hx::common
