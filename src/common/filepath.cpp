/*
 * Handles slash-separated paths as text only. splitElems breaks a path into its non-empty
 * elements, and CleanPath rebuilds it without "." and with ".." resolved. JoinPath cleans its
 * joined result, and RelPath compares two cleaned paths element by element.
 */
#include "common/filepath.h"

#include <vector>

namespace hx::common {

namespace {

std::vector<std::string> splitElems(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets the element after the final slash be taken; "/a//b/" gives ["a", "b"].
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinElems(const std::vector<std::string>& elems, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (!out.empty()) out += '/';
    out += elems[i];
  }
  return out;
}

}  // namespace

std::string BaseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  size_t slash = path.find_last_of('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // For "a/b/", end is 2 and slash is 1, so the result is the single character "b".
  return path.substr(start, end + 1 - start);
}

std::string CleanPath(const std::string& path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string> kept;
  for (const auto& e : splitElems(path)) {
    if (e == ".") continue;
    if (e != "..") {
      kept.push_back(e);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(e);  // a relative path may climb; "/.." is "/"
    }
  }
  std::string body = joinElems(kept, 0, kept.size());
  if (rooted) return "/" + body;
  return body.empty() ? "." : body;
}

std::string JoinPath(std::initializer_list<std::string> elems) {
  std::string joined;
  for (const auto& e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // All-empty input returns "" directly, since CleanPath would turn it into "."; {"a", "", "../b"}
  // gives "b".
  return joined.empty() ? joined : CleanPath(joined);
}

Result<std::string> RelPath(const std::string& base, const std::string& target) {
  std::string b = CleanPath(base), t = CleanPath(target);
  if (b == t) return std::string(".");
  // CleanPath never returns an empty string, so b[0] and t[0] exist.
  if ((b[0] == '/') != (t[0] == '/')) {
    return Errorf("Rel: can't make %s relative to %s", target, base);
  }
  // A clean "." has no elements here, while splitElems would keep it as one.
  std::vector<std::string> be = b == "." ? std::vector<std::string>{} : splitElems(b);
  std::vector<std::string> te = t == "." ? std::vector<std::string>{} : splitElems(t);
  size_t common = 0;
  while (common < be.size() && common < te.size() && be[common] == te[common]) ++common;
  for (size_t i = common; i < be.size(); ++i) {
    // The base's own ".." names a folder we cannot know without the file system.
    if (be[i] == "..") return Errorf("Rel: can't make %s relative to %s", target, base);
  }
  // One ".." for each base element left after the shared prefix: base "/a/b" and target "/a/c/d"
  // give "../c/d".
  std::vector<std::string> out(be.size() - common, "..");
  for (size_t i = common; i < te.size(); ++i) out.push_back(te[i]);
  return joinElems(out, 0, out.size());
}

}  // namespace hx::common
