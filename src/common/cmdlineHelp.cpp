/*
 * Builds the help page text: the usage line, the chosen command's long description, the declared
 * options, the built-in help option and, on the program's page only, the listed commands. All
 * option lines share one description column, set by the widest option cell plus indent and gap.
 * Descriptions are word-wrapped into the room the page width leaves right of that column. Every
 * width is counted in code points through CodePointCount.
 */
#include "common/cmdlineHelp.h"

#include <algorithm>
#include <sstream>

#include "common/cmdlineText.h"

namespace hx::common {

namespace {

constexpr size_t kIndent = 2;
constexpr size_t kGap = 4;
// Below this many columns for a description, wrapping would only make it harder to read.
constexpr size_t kMinDescriptionWidth = 20;

bool IsText(const Option& opt) { return std::holds_alternative<std::string*>(opt.target); }

// For example, short 'u', long "url" and valueName "URL" on a text option give "-u, --url=URL". A
// long-only option gets four spaces first so its "--" lines up with the others.
std::string OptionCell(const Option& opt) {
  std::string cell;
  if (opt.shortName != 0) cell = std::string("-") + opt.shortName;
  if (!opt.longName.empty()) cell += (opt.shortName != 0 ? ", --" : "    --") + opt.longName;
  if (IsText(opt) && !opt.valueName.empty()) cell += "=" + opt.valueName;
  return cell;
}

// Splits on any whitespace, so runs of spaces and newlines in a description collapse into single
// spaces.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Lines of at most `width` code points; a word longer than that stands alone.
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& w : Words(text)) {
    if (!line.empty() && CodePointCount(line) + 1 + CodePointCount(w) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  // Empty text still yields one empty line, so the option's cell is printed.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::string OptionLine(const Option& opt, size_t column, int width) {
  std::string cell = std::string(kIndent, ' ') + OptionCell(opt);
  size_t room = static_cast<size_t>(std::max(width, 0));
  // For example, width 80 and column 30 give room 50. Width 40 and column 30 do not exceed 50, so
  // room becomes the minimum of 20.
  room = room > column + kMinDescriptionWidth ? room - column : kMinDescriptionWidth;
  // column always exceeds the cell's width by at least kGap, because HelpPage adds kIndent and
  // kGap to the widest cell.
  std::string out = cell + std::string(column - CodePointCount(cell), ' ');
  auto lines = Wrap(opt.description, room);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Continuation lines start at the description column.
    if (i > 0) out += "\n" + std::string(column, ' ');
    out += lines[i];
  }
  return out;
}

std::string UsageLine(const HelpPageInput& in) {
  std::string line = std::string(kIndent, ' ') + in.program + " [OPTIONS]";
  if (in.chosen != nullptr) line += " " + in.chosen->name;
  else if (!in.commands->empty()) line += " <command>";
  return line;
}

std::string CommandList(const std::vector<Command>& commands) {
  size_t longest = 0;
  for (const auto& c : commands) {
    // Hidden commands take no part in the padding width.
    if (!c.hidden) longest = std::max(longest, CodePointCount(c.name));
  }
  std::string out = "\n\nAvailable commands:";
  for (const auto& c : commands) {
    if (c.hidden) continue;
    // Pads each name to the longest listed name, then adds two spaces before the description.
    out += "\n  " + c.name + std::string(longest - CodePointCount(c.name), ' ') + "  " +
           c.shortDescription;
  }
  return out;
}

}  // namespace

std::string OptionDisplayName(const Option& opt) {
  std::string shortForm = opt.shortName != 0 ? std::string("-") + opt.shortName : "";
  std::string longForm = opt.longName.empty() ? "" : "--" + opt.longName;
  // Joins both forms with ", " only when the option has both; otherwise the one form present is
  // returned.
  if (!shortForm.empty() && !longForm.empty()) return shortForm + ", " + longForm;
  return shortForm + longForm;
}

std::string HelpPage(const HelpPageInput& in) {
  size_t column = 0;
  for (const auto& opt : *in.options) column = std::max(column, CodePointCount(OptionCell(opt)));
  // The built-in help option takes part in the column, so both option sections line up.
  column = std::max(column, CodePointCount(OptionCell(*in.help))) + kIndent + kGap;

  std::string page = "Usage:\n" + UsageLine(in);
  if (in.chosen != nullptr && !in.chosen->longDescription.empty()) {
    page += "\n\n" + in.chosen->longDescription;
  }
  if (!in.options->empty()) {
    page += "\n\nApplication Options:";
    for (const auto& opt : *in.options) page += "\n" + OptionLine(opt, column, in.width);
  }
  page += "\n\nHelp Options:\n" + OptionLine(*in.help, column, in.width);
  // Commands are listed only on the program's page, not on a command's own page.
  if (in.chosen == nullptr && !in.commands->empty()) page += CommandList(*in.commands);
  return page;
}

}  // namespace hx::common
