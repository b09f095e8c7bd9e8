// The JSON masker: a valid JSON reply copied as shown.

#include <algorithm>
#include <string>
#include <vector>

#include "common/logredactInternal.h"

namespace hx::common::redact {
namespace {

// Index just past the string that opens at s[i].
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past the value that starts at s[i] in valid JSON; a loop, not recursion.
size_t valueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] != '{' && s[i] != '[') {  // number, true, false, null
    while (i < s.size() && !isJsonSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
  }
  size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i);
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      break;
    }
  }
  return i;
}

// Copies valid JSON as shown: strings cut after their first keyed secret name and held
// secrets masked in them; "******" for the value of a member whose name is a secret name or
// lost something to the mask; for every value after a naming string (wholly a secret name, or
// one that lost something) in its array; and for every value but the naming one of the
// nearest object that holds a naming string as a member's value or inside an array that is a
// member's value. Every other byte as received; the copy is valid JSON.
//
// What an object shows is known only once its naming member has been read, and the values
// before it have been copied by then. The first pass records each object that learns it too
// late; a second pass over the same bytes, knowing them, copies the reply again. Only such
// replies take two passes, and the second reads each string's verdict from the first rather
// than scanning it again, unless the mask changed it. What is kept is a few bits per byte of
// the reply, by where each value starts: no tree.
class JsonMasker {
 public:
  explicit JsonMasker(std::string_view s) : s_(s) {}

  std::string Run() {
    recheck_.assign(s_.size(), true);
    named_.assign(s_.size(), false);
    pass();
    if (lateObject_.empty()) return std::move(out_);
    copied_ = 0;
    maskEnd_ = npos;
    frames_.clear();
    expectName_ = hideNext_ = discard_ = false;
    secondPass_ = true;
    pass();
    return std::move(out_);
  }

 private:
  struct Frame {
    bool object;
    size_t start;              // where it opens
    bool hiding = false;       // an array: a naming string stood before, every later value goes
    bool memberValue = false;  // an array that is a member's value
    size_t naming = npos;      // an object: where its naming member's value starts
    size_t firstShown = npos;  // an object: where the first value it shows starts
    bool late = false;         // an object the first pass found named late
  };

  void pass() {
    // A reply may be tens of megabytes: one buffer, with room for an error's head in front
    // and a few values masked, rather than a copy each time it grows.
    out_.reserve(s_.size() + kSlack);
    for (size_t i = 0; i < s_.size();) {
      char c = s_[i];
      if (isJsonSpace(c) || c == ':') {
        ++i;
      } else if (c == ',') {
        expectName_ = !frames_.empty() && frames_.back().object;
        ++i;
      } else if (c == '}' || c == ']') {
        frames_.pop_back();
        ++i;
      } else if (c == '"' && expectName_) {
        expectName_ = false;
        size_t end = stringEnd(s_, i);
        hideNext_ = copyString(i, end);
        i = end;
      } else {
        i = value(i);
      }
    }
    if (discard_) return;
    room(s_.size() - copied_);
    out_.append(s_, copied_);
  }

  // Index just past the value at s[i], copied as shown.
  size_t value(size_t i) {
    bool hide = hideNext_;
    hideNext_ = false;
    if (!frames_.empty()) {
      Frame& parent = frames_.back();
      if (parent.object) {
        bool other = parent.naming != npos ? parent.naming != i : parent.late && !namingValue_[i];
        hide = hide || other;
        if (!hide && parent.firstShown == npos) parent.firstShown = i;
      } else {
        hide = hide || parent.hiding;
      }
    }
    if (hide) return replace(i, valueEnd(s_, i));
    char c = s_[i];
    if (c == '{' || c == '[') {
      Frame f{c == '{', i};
      f.memberValue = !frames_.empty() && frames_.back().object;
      f.late = secondPass_ && lateObject_[i];
      frames_.push_back(f);
      expectName_ = c == '{';
      return i + 1;
    }
    size_t end = valueEnd(s_, i);
    if (c == '"') {
      if (copyString(i, end)) named(i);
      return end;
    }
    // A number or a literal: shown whole or not at all.
    if (secondPass_ && !recheck_[i]) return end;
    if (!finder_.Find(s_.substr(i, end - i), false).empty()) return replace(i, end);
    recheck_[i] = false;
    return end;
  }

  // The string value at s[i] is a naming one.
  void named(size_t i) {
    if (frames_.empty()) return;
    Frame& parent = frames_.back();
    if (parent.object) {
      nameObject(parent, i);
      return;
    }
    parent.hiding = true;
    if (parent.memberValue) nameObject(frames_[frames_.size() - 2], parent.start);
  }

  void nameObject(Frame& object, size_t namingValue) {
    if (object.naming != npos) return;
    object.naming = namingValue;
    // Values before it were shown: the pass that follows hides them. This one no longer needs
    // its copy.
    if (object.firstShown == npos || object.firstShown >= namingValue || secondPass_) return;
    if (lateObject_.empty()) {
      lateObject_.assign(s_.size(), false);
      namingValue_.assign(s_.size(), false);
    }
    lateObject_[object.start] = true;
    namingValue_[namingValue] = true;
    discard_ = true;
    out_ = std::string();
  }

  // Values hidden one after another in an array show as one mask: ["password",1,1,...] would
  // otherwise be shown at 4.5 times its size.
  size_t replace(size_t begin, size_t end) {
    if (discard_) return end;
    bool run = copied_ == maskEnd_ && s_.find_first_not_of(" \t\n\r,", copied_) == begin;
    if (!run) {
      room(begin - copied_ + 8);
      out_.append(s_, copied_, begin - copied_);
      out_ += "\"******\"";
    }
    copied_ = maskEnd_ = end;
    return end;
  }

  // Room for more bytes of the copy. A copy outgrows its reply only where masks are longer
  // than what they hide, and then grows once to the most it can take: a hidden value of one
  // byte shown as the 8 of "******" in quotes, beside the 4 bytes at least that each member
  // of an object adds (a name of two, ':' and ','). Not doubling after doubling, each
  // holding the last copy while it makes the next.
  void room(size_t more) {
    if (out_.size() + more <= out_.capacity()) return;
    out_.reserve(std::max(out_.size() + more, s_.size() / 5 * 12 + kSlack));
  }

  // Copies the string s[begin, end) as shown; whether anything in it was masked or it is
  // wholly a secret name.
  bool copyString(size_t begin, size_t end) {
    if (secondPass_ && !recheck_[begin]) return named_[begin];
    std::string_view content = s_.substr(begin + 1, end - begin - 2);
    const std::vector<Range>& secrets = finder_.Find(content, true);
    bool secretName = false;
    size_t cut = firstKeyedNameEnd(content, &secretName);
    if (secrets.empty() && cut == npos) {
      recheck_[begin] = false;
      named_[begin] = secretName;
      return secretName;
    }
    if (discard_) return true;
    // A mask is at most 1.5 times what it hides (a held secret is 4 bytes at least), and
    // the cut adds one.
    room(begin + 1 - copied_ + content.size() / 2 * 3 + kMask.size() + 1);
    out_.append(s_, copied_, begin + 1 - copied_);
    appendShown(out_, content, secrets, cut);
    out_ += '"';
    copied_ = end;
    return true;
  }

  std::string_view s_;
  std::string out_;
  size_t copied_ = 0;
  size_t maskEnd_ = npos;  // just past the last hidden value, while nothing has been copied since
  std::vector<Frame> frames_;
  bool expectName_ = false;
  bool hideNext_ = false;
  bool discard_ = false;  // a second pass follows: this one copies nothing
  bool secondPass_ = false;
  // The first pass's verdicts by where a string, number or literal starts: the second pass
  // must read it again (the mask changed it, or the first pass never read it); it is wholly a
  // secret name.
  std::vector<bool> recheck_, named_;
  // Objects named late, by where they start, and their naming values: empty when none is.
  std::vector<bool> lateObject_, namingValue_;
  SecretFinder finder_;
};

}  // namespace

std::string MaskJson(std::string_view s) { return JsonMasker(s).Run(); }

}  // namespace hx::common::redact
