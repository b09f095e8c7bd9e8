/*
 * Splits a text into shell-style words in one pass of a Splitter over the bytes. Run decodes each
 * character with utf8proc. White space ends the current word. Every other character goes to a
 * quote, escape or plain handler, which appends to word_ and moves pos_ past what it used. A
 * handler's error Status stops the pass at once. A byte that does not decode is taken alone as an
 * ordinary character.
 */
#include "common/words.h"

#include <utf8proc.h>

#include "common/trimspace.h"

namespace hx::common {

namespace {

class Splitter {
 public:
  explicit Splitter(const std::string& text) : s_(text) {}

  Result<std::vector<std::string>> Run() {
    while (pos_ < s_.size()) {
      Char ch = current();
      if (IsUnicodeWhiteSpace(static_cast<char32_t>(ch.cp))) {
        endWord();
        pos_ += ch.len;
        continue;
      }
      Status st = part(ch);
      if (!st.ok()) return st.error();
    }
    endWord();
    return std::move(words_);
  }

 private:
  struct Char {
    int32_t cp;  // -1 for an invalid byte, which counts as one ordinary character
    size_t len;
  };

  Status part(const Char& ch) {
    switch (ch.cp) {
      case '\'': return singleQuoted();
      case '"': return doubleQuoted();
      case '\\': return escaped();
      default: return plain(ch.len);
    }
  }

  Char current() const {
    int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s_.data() + pos_),
                              static_cast<utf8proc_ssize_t>(s_.size() - pos_), &cp);
    return n > 0 ? Char{cp, static_cast<size_t>(n)} : Char{-1, 1};
  }

  Status plain(size_t len) {
    word_.append(s_, pos_, len);
    pos_ += len;
    return {};
  }

  Status escaped() {
    ++pos_;
    if (pos_ >= s_.size()) return NewError("text ends with an escaping backslash");
    return plain(current().len);
  }

  Status singleQuoted() {
    // Nothing is special inside single quotes: the text up to the next quote is copied as it is,
    // so 'a\b' gives a\b.
    size_t close = s_.find('\'', pos_ + 1);
    if (close == std::string::npos) return NewError("unclosed single quote");
    word_.append(s_, pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    return {};
  }

  Status doubleQuoted() {
    for (++pos_; pos_ < s_.size(); ++pos_) {
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c == '\\' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '"' || s_[pos_ + 1] == '\\')) {
        c = s_[++pos_];
      }
      word_.push_back(c);
    }
    return NewError("unclosed double quote");
  }

  void endWord() {
    // A word that is still empty is dropped, such as one made only of ''. word_ is cleared
    // afterwards, because a moved-from string's content is unspecified.
    if (!word_.empty()) words_.push_back(std::move(word_));
    word_.clear();
  }

  // Only a reference is kept, so the text must outlive the Splitter; SplitWords keeps it alive for
  // the whole run.
  const std::string& s_;
  size_t pos_ = 0;
  std::string word_;
  std::vector<std::string> words_;
};

}  // namespace

Result<std::vector<std::string>> SplitWords(const std::string& text) { return Splitter(text).Run(); }

}  // namespace hx::common
