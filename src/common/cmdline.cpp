/*
 * Parses a command line in one pass: WordReader walks the words after argv[0] and matches long
 * options, bundled short options and plain words against the declared options. When commands are
 * registered, it also picks a command from the first plain word. Parser::Parse appends a built-in
 * -h/--help option whose target is a local bool, and the reader watches that bool so it stops
 * reading as soon as help is set. After reading, help is checked before any parse error and yields
 * the help page; otherwise the chosen command runs on the plain words. Every error leaves through
 * Fail, which prints it before returning it.
 */
#include "common/cmdline.h"

#include <algorithm>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/cmdlineHelp.h"
#include "common/cmdlineText.h"
#include "common/filepath.h"

namespace hx::common {

namespace {

// Used when standard input is not a terminal, or when the terminal reports zero columns.
constexpr int kDefaultWidth = 80;

// "--" alone is not a long option, because Read treats it as the end of options; a word starting
// with three dashes falls through to a plain word.
bool IsLongOption(const std::string& w) { return w.size() > 2 && w[0] == '-' && w[1] == '-' && w[2] != '-'; }
// A lone "-" is not an option, so it is read as a plain word.
bool IsShortOption(const std::string& w) { return w.size() > 1 && w[0] == '-' && w[1] != '-'; }
bool IsOption(const std::string& w) { return IsLongOption(w) || IsShortOption(w); }

// Gives the byte length of the UTF-8 sequence from its lead byte, clamped to the bytes left so a
// truncated sequence cannot reach past the end. For example, lead 0xC3 gives 2. A stray
// continuation byte counts as 1.
size_t Utf8Length(const std::string& s, size_t pos) {
  auto lead = static_cast<unsigned char>(s[pos]);
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - pos);
}

int TerminalWidth() {
  struct winsize ws {};
  if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return kDefaultWidth;
  return ws.ws_col;
}

Error ParseError(std::string text) { return NewParserError(ParserError::Kind::Other, std::move(text)); }

// "a, b or c" over the names that may be listed.
std::string CommandChoice(const std::vector<Command>& commands) {
  std::vector<std::string> names;
  for (const auto& c : commands) {
    if (!c.hidden) names.push_back(c.name);
  }
  if (names.empty()) return "";
  std::string head;
  // Joins every name but the last with ", ", so {a, b, c} gives head "a, b" and the result "a, b
  // or c". A single name is returned alone.
  for (size_t i = 0; i + 1 < names.size(); ++i) head += (i > 0 ? ", " : "") + names[i];
  return names.size() == 1 ? names.back() : Sprintf("%s or %s", head, names.back());
}

Error MissingCommand(const std::vector<Command>& commands) {
  return ParseError("Please specify one command of: " + CommandChoice(commands));
}

Error UnknownCommand(const std::vector<Command>& commands, const std::string& word) {
  std::string text = Sprintf("Unknown command `%s'", word);
  const Command* closest = nullptr;
  size_t best = 0;
  // Ties keep the earlier command because the comparison is strict, and commands_ is sorted by
  // name.
  for (const auto& c : commands) {
    if (c.hidden) continue;
    size_t d = EditDistance(word, c.name);
    if (closest == nullptr || d < best) {
      closest = &c;
      best = d;
    }
  }
  // A suggestion needs a distance under half the name's code points. For example, "bulid" against
  // "build" has distance 2 over 5 code points, which is 0.4, so "build" is suggested.
  if (closest != nullptr &&
      static_cast<double>(best) / static_cast<double>(CodePointCount(closest->name)) < 0.5) {
    return ParseError(Sprintf("%s, did you mean `%s'?", text, closest->name));
  }
  return ParseError(Sprintf("%s. Please specify one command of: %s", text, CommandChoice(commands)));
}

// One pass over the words; stops at the first error or at a help request.
class WordReader {
 public:
  // `help` is the target of the built-in help option: once set, reading stops.
  WordReader(const std::vector<Option>& options, const std::vector<Command>& commands,
             const std::vector<std::string>& words, const bool& help)
      : options_(options), commands_(commands), words_(words), help_(help) {}

  Error Read() {
    // help_ is checked on every turn, so no word after a help request is read and none of them can
    // cause an error.
    while (next_ < words_.size() && !help_) {
      const std::string& w = words_[next_++];
      Error err;
      // Once "--" is seen, every later word is plain, even one that looks like an option.
      if (optionsEnded_) err = AddPlain(w);
      else if (w == "--") optionsEnded_ = true;
      else if (IsLongOption(w)) err = ReadLong(w.substr(2));
      else if (IsShortOption(w)) err = ReadShort(w.substr(1));
      else err = AddPlain(w);
      if (err) return err;
    }
    return Error();
  }

  // Points into commands_, which the Parser owns; it stays valid only while that vector is not
  // modified.
  const Command* chosen = nullptr;
  std::vector<std::string> plain;

 private:
  Error AddPlain(const std::string& w) {
    // Without commands, every plain word is an argument. With commands, only the first plain word
    // is matched as a command name, and later ones become arguments.
    if (commands_.empty() || chosen != nullptr) {
      plain.push_back(w);
      return Error();
    }
    // After "--" no word can name the command.
    if (!optionsEnded_) {
      // Matching is exact. With duplicate names, the entry found first wins.
      auto it = std::find_if(commands_.begin(), commands_.end(),
                             [&](const Command& c) { return c.name == w; });
      if (it != commands_.end()) {
        chosen = &*it;
        return Error();
      }
    }
    return UnknownCommand(commands_, w);
  }

  // Returns the first match, and declared options come before the built-in help in the list.
  const Option* Find(const std::string& longName) const {
    for (const auto& o : options_) {
      if (!o.longName.empty() && o.longName == longName) return &o;
    }
    return nullptr;
  }

  const Option* Find(char shortName) const {
    for (const auto& o : options_) {
      if (o.shortName != 0 && o.shortName == shortName) return &o;
    }
    return nullptr;
  }

  // Splits at the first '=', so "--opt=a=b" gives the value "a=b". A bool or int option given
  // "=..." is refused, even as "--verbose=true".
  Error ReadLong(const std::string& body) {
    auto eq = body.find('=');
    std::string name = body.substr(0, eq);
    const Option* opt = Find(name);
    if (opt == nullptr) return ParseError(Sprintf("unknown flag `%s'", name));
    if (!IsText(*opt)) {
      if (eq != std::string::npos) return BoolWithArgument(*opt);
      SetFlag(*opt);
      return Error();
    }
    if (eq != std::string::npos) return SetText(*opt, body.substr(eq + 1));
    return SetTextFromNextWord(*opt);
  }

  // Reads bundled letters such as "-vvx". A text option takes the rest of the word only when it is
  // the first letter: "-ofile" and "-o=file" both set "file", "-vo" takes the next word, and
  // "-vofile" fails. A multi-byte letter is reported as an unknown flag using all of its bytes.
  Error ReadShort(const std::string& body) {
    for (size_t pos = 0; pos < body.size();) {
      size_t len = Utf8Length(body, pos);
      bool first = pos == 0;
      const Option* opt = len == 1 ? Find(body[pos]) : nullptr;
      if (opt == nullptr) return ParseError(Sprintf("unknown flag `%s'", body.substr(pos, len)));
      pos += len;
      std::string rest = body.substr(pos);
      if (IsText(*opt)) {
        if (rest.empty()) return SetTextFromNextWord(*opt);
        if (!first) return ParseError(Sprintf("expected argument for flag `%s'", OptionDisplayName(*opt)));
        return SetText(*opt, rest[0] == '=' ? rest.substr(1) : rest);
      }
      if (!rest.empty() && rest[0] == '=') return BoolWithArgument(*opt);
      SetFlag(*opt);
      // A help letter ends the bundle, so any letters after it are not checked.
      if (help_) return Error();
    }
    return Error();
  }

  static bool IsText(const Option& opt) { return std::holds_alternative<std::string*>(opt.target); }

  static Error BoolWithArgument(const Option& opt) {
    return ParseError(Sprintf("bool flag `%s' cannot have an argument", OptionDisplayName(opt)));
  }

  static void SetFlag(const Option& opt) {
    // An int target counts occurrences, so "-vvv" adds 3.
    if (auto* b = std::get_if<bool*>(&opt.target)) **b = true;
    else if (auto* n = std::get_if<int*>(&opt.target)) ++**n;
  }

  Error SetTextFromNextWord(const Option& opt) {
    std::string name = OptionDisplayName(opt);
    // A value taken from the next word must not be "--" or look like an option. For example, "-5"
    // is refused as an option, while a lone "-" is accepted as a value.
    if (next_ >= words_.size()) return ParseError(Sprintf("expected argument for flag `%s'", name));
    const std::string& w = words_[next_];
    if (w == "--") return ParseError(Sprintf("expected argument for flag `%s', but got double dash `--'", name));
    if (IsOption(w)) return ParseError(Sprintf("expected argument for flag `%s', but got option `%s'", name, w));
    ++next_;
    return SetText(opt, w);
  }

  static Error SetText(const Option& opt, const std::string& value) {
    std::string v = value;
    // Only a value that starts with a double quote is unquoted, and it must then be one whole
    // quoted string. For example, "\"a\\tb\"" becomes a, tab, b, and "\"abc" fails.
    if (!v.empty() && v[0] == '"') {
      auto unquoted = UnquoteDoubleQuoted(v);
      if (!unquoted.ok()) {
        return ParseError(Sprintf("invalid argument for flag `%s' (expected string): %s",
                                  OptionDisplayName(opt), unquoted.error().Text()));
      }
      v = std::move(unquoted).value();
    }
    *std::get<std::string*>(opt.target) = std::move(v);
    return Error();
  }

  // All four are references, so the reader must not outlive the vectors or the bool it was built
  // from.
  const std::vector<Option>& options_;
  const std::vector<Command>& commands_;
  const std::vector<std::string>& words_;
  const bool& help_;
  size_t next_ = 0;
  bool optionsEnded_ = false;
};

}  // namespace

Parser::Parser(std::vector<Option> options) : options_(std::move(options)) {}

void Parser::AddCommand(Command command) {
  // Keeps commands_ sorted by name for the help listing. upper_bound places a duplicate name after
  // the existing one.
  auto at = std::upper_bound(commands_.begin(), commands_.end(), command,
                             [](const Command& a, const Command& b) { return a.name < b.name; });
  commands_.insert(at, std::move(command));
}

void Parser::SetStreams(FILE* out, FILE* err) {
  out_ = out;
  err_ = err;
}

void Parser::SetWidth(int columns) { width_ = columns; }

Error Parser::Fail(Error err) {
  const auto* pe = err.As<ParserError>();
  // Only a help-kind ParserError goes to the output stream; every other error goes to the error
  // stream.
  FILE* to = pe != nullptr && pe->GetKind() == ParserError::Kind::Help ? out_ : err_;
  // A reply's body may be in the text: no second copy of it for the line's end.
  std::string text = err.Text();
  std::fwrite(text.data(), 1, text.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
  return err;
}

Result<std::vector<std::string>> Parser::Parse(const std::vector<std::string>& argv) {
  // Drops argv[0]. An argv with zero or one element leaves no words to read.
  std::vector<std::string> words(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  bool helpGiven = false;
  // Its target is the local helpGiven, which the reader watches by reference.
  Option help{'h', "help", "", "Show this help message", &helpGiven};
  // Declared options come first so that the built-in help cannot shadow them.
  std::vector<Option> all = options_;
  all.push_back(help);
  WordReader reader(all, commands_, words, helpGiven);

  Error err = reader.Read();
  if (helpGiven) {
    // The page takes the declared options and the built-in help separately. A chosen command turns
    // it into that command's page, and a width of zero or less falls back to the terminal width.
    HelpPageInput in{BaseName(argv.empty() ? "" : argv[0]), &options_, &help, &commands_,
                     reader.chosen, width_ > 0 ? width_ : TerminalWidth()};
    return Fail(NewParserError(ParserError::Kind::Help, HelpPage(in)));
  }
  if (err) return Fail(err);
  // Without commands there is nothing to run, so the plain words are the result.
  if (commands_.empty()) return std::move(reader.plain);
  if (reader.chosen == nullptr) return Fail(MissingCommand(commands_));
  // The command runs only after every word has been read without error.
  Status status = reader.chosen->execute(reader.plain);
  if (!status.ok()) return Fail(status.error());
  return std::move(reader.plain);
}

}  // namespace hx::common
