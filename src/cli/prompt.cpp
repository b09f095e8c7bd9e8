/*
 * Reads answers from a Console and asks again until the input is acceptable. The line prompts
 * write a prompt that shows any default, read a trimmed line, and loop on empty or invalid
 * answers. promptPassword reads through readSecret, which puts a terminal into raw mode while it
 * reads, and may ask a second time to confirm.
 */
#include "cli/prompt.h"

#include "cli/rawTerminal.h"
#include "common/misc.h"
#include "common/trimspace.h"

namespace hx::cli {
namespace {

using common::Result;

// Leading and trailing whitespace is dropped, so an answer of only spaces counts as empty.
Result<std::string> readTrimmedLine(Console& c) {
  auto line = c.in.ReadLine();
  if (!line.ok()) return line.error();
  return common::TrimSpace(*line);
}

// Collects one secret from the reader; the caller owns the terminal mode. In raw mode a
// terminal sends CR for Enter and the next line prompt gets LF for Enter again, so only input
// that is not a terminal has CR LF (or CR CR LF) line ends whose rest is still to come.
Result<std::string> collectSecret(InputReader& in, bool terminal) {
  std::string secret;
  // Every byte read advances count, erase and NUL bytes included, so the limit error comes after
  // kMaxSecretBytes + 1 reads, however many bytes were kept.
  for (int count = 0; count <= kMaxSecretBytes; ++count) {
    auto b = in.ReadByte();
    if (!b.ok()) return b.error();
    switch (*b) {
      // DEL and backspace remove the last byte kept, if there is one.
      case 127:
      case 8:
        if (!secret.empty()) secret.pop_back();
        break;
      case 13:
        if (!terminal) in.SkipLineEndAfterCR();
        return secret;
      case 10:
        return secret;
      // Byte 3 (Ctrl-C) ends the read with an error instead of a secret.
      case 3:
        return common::NewError("interrupted");
      case 0:
        break;
      default:
        secret.push_back(static_cast<char>(*b));
    }
  }
  return common::Errorf("maximum byte limit (%d) exceeded", kMaxSecretBytes);
}

}  // namespace

// Example: {"a", "b"} gives "a, b"; an empty list gives an empty string.
std::string joinValues(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += values[i];
  }
  return out;
}

// Input with no descriptor, or one that is not a terminal, is read as it is. Otherwise raw mode is
// restored after collecting, whether collecting failed or not, and a newline is written to end the
// prompt line.
Result<std::string> readSecret(Console& c) {
  if (c.in.Fd() < 0 || !IsTerminal(c.in.Fd())) return collectSecret(c.in, false);
  auto raw = RawTerminal::Enter(c.in.Fd());
  if (!raw.ok()) return raw.error();
  auto secret = collectSecret(c.in, true);
  raw->Restore();
  Write(c, "\n");
  return secret;
}

// An empty answer returns the default, or asks again when there is none. The validator sees only
// non-empty answers, never the default, and its error text is shown before asking again. E.g.
// prompt Name with default bob shows "Name [bob]: ".
Result<std::string> promptString(const std::string& prompt, const Validator& validator,
                                 const std::string& def, Console& c) {
  const std::string line =
      def.empty() ? common::Sprintf("%s: ", prompt) : common::Sprintf("%s [%s]: ", prompt, def);
  for (;;) {
    Write(c, line);
    auto text = readTrimmedLine(c);
    if (!text.ok()) return text.error();
    if (text->empty()) {
      if (!def.empty()) return def;
      continue;
    }
    if (validator) {
      if (auto err = validator(*text)) {
        Write(c, err.Text() + "\n");
        continue;
      }
    }
    return text;
  }
}

// An empty secret is never accepted. A mismatched confirmation restarts from the first question,
// so the validator runs again on the new secret.
Result<std::string> promptPassword(const std::string& prompt, bool confirm,
                                   const Validator& validator, Console& c) {
  const std::string first = common::Sprintf("%s: ", prompt);
  const std::string second = common::Sprintf("Confirm %s: ", prompt);
  for (;;) {
    Write(c, first);
    auto secret = readSecret(c);
    if (!secret.ok()) return secret.error();
    if (secret->empty()) continue;
    if (validator) {
      if (auto err = validator(*secret)) {
        Write(c, err.Text() + "\n");
        continue;
      }
    }
    if (!confirm) return secret;
    Write(c, second);
    auto again = readSecret(c);
    if (!again.ok()) return again.error();
    if (*again == *secret) return secret;
    Write(c, "Passwords do not match\n");
  }
}

// With no default an empty line goes to ParseRFC3339, and its error is shown before asking again.
Result<common::Timestamp> promptTime(const std::string& prompt, const common::Timestamp& def,
                                     Console& c) {
  const std::string line =
      def.IsSet() ? common::Sprintf("%s [%s]: ", prompt, common::FormatRFC3339(def))
                  : common::Sprintf("%s: ", prompt);
  for (;;) {
    Write(c, line);
    auto text = readTrimmedLine(c);
    if (!text.ok()) return text.error();
    if (text->empty() && def.IsSet()) return def;
    auto ts = common::ParseRFC3339(*text);
    if (ts.ok()) return ts;
    Write(c, common::Sprintf("Invalid time (%s)\n", ts.error().Text()));
  }
}

// The answer is lower-cased, so Y and N work. Anything else, e.g. yes, asks again with no message.
Result<bool> promptBool(const std::string& prompt, bool def, Console& c) {
  const std::string line = common::Sprintf(def ? "%s [Y/n]: " : "%s [y/N]: ", prompt);
  for (;;) {
    Write(c, line);
    auto text = readTrimmedLine(c);
    if (!text.ok()) return text.error();
    std::string answer = common::ToLowerUnicode(*text);
    if (answer.empty()) return def;
    if (answer == "y") return true;
    if (answer == "n") return false;
  }
}

// Matching ignores case but returns the value as listed. The default is returned as given, without
// a check against values. With no default, an empty answer matches only an empty value; otherwise
// the invalid-selection message is shown.
Result<std::string> promptEnum(const std::string& prompt, const std::vector<std::string>& values,
                               const std::string& def, Console& c) {
  const std::string joined = joinValues(values);
  const std::string line = def.empty() ? common::Sprintf("%s (%s): ", prompt, joined)
                                       : common::Sprintf("%s (%s) [%s]: ", prompt, joined, def);
  for (;;) {
    Write(c, line);
    auto text = readTrimmedLine(c);
    if (!text.ok()) return text.error();
    std::string answer = common::ToLowerUnicode(*text);
    if (answer.empty() && !def.empty()) return def;
    for (const auto& v : values) {
      if (common::ToLowerUnicode(v) == answer) return v;
    }
    Write(c, common::Sprintf("Invalid selection, choose one of %s\n", joined));
  }
}

}  // namespace hx::cli
