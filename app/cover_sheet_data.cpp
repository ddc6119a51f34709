// Writing and parsing the cover sheet data file: the template name, the flags
// as text and the message lines.
#include "app/cover_sheet_data.h"

#include "platform/files.h"

#include <fstream>
#include <sstream>

namespace app {
namespace {

// The UTF-8 characters of text, each as its bytes.
std::vector<std::string> Characters(const std::string &text) {
  std::vector<std::string> characters;
  for (unsigned char c : text) {
    // A new character starts at every byte that is not a continuation byte (10xxxxxx), or at a
    // stray continuation byte with nothing before it. "aé" is three bytes but two characters.
    if ((c & 0xC0) != 0x80 || characters.empty())
      characters.emplace_back();
    characters.back() += char(c);
  }
  return characters;
}

} // namespace

std::string CoverFlagsText(const TCoverFlags &flags) {
  // One position per flag, 'X' when set and a space when clear: set, clear, set gives "X X".
  std::string text(flags.size(), ' ');
  for (std::size_t i = 0; i < flags.size(); ++i)
    if (flags[i])
      text[i] = 'X';
  return text;
}

TCoverFlags CoverFlagsFromText(const std::string &text) {
  TCoverFlags flags{};
  const std::vector<std::string> characters = Characters(text);
  // The count is taken in characters, not bytes; any other count leaves every flag clear.
  if (characters.size() != flags.size())
    return flags;
  for (std::size_t i = 0; i < flags.size(); ++i)
    flags[i] = characters[i] == "X";
  return flags;
}

std::string BareFileName(const std::string &name) {
  // Only the part after the last slash of either kind is kept, and it becomes empty unless
  // platform::IsBareName accepts it.
  std::string::size_type slash = name.find_last_of("/\\");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  return platform::IsBareName(last) ? last : std::string();
}

std::string CoverSheetDataText(const TCoverSheetData &data) {
  std::string text = data.TemplateName + "\r\n" + data.Flags + "\r\n";
  for (const std::string &line : data.Message)
    text += line + "\r\n";
  return text;
}

TCoverSheetData ParseCoverSheetData(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, and a lone CR or LF as one each. A break at the very end adds no
    // empty line, so "a\r\nb\n" gives a and b.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  TCoverSheetData data;
  if (!lines.empty())
    data.TemplateName = BareFileName(lines[0]);
  if (lines.size() > 1)
    data.Flags = lines[1];
  if (lines.size() > 2)
    data.Message.assign(lines.begin() + 2, lines.end());
  return data;
}

std::optional<TCoverSheetData> ReadCoverSheetFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // bad() reports a failed read, which gives nothing rather than a partial parse.
  if (in.bad())
    return std::nullopt;
  return ParseCoverSheetData(text.str());
}

std::string JoinMessageLines(const std::vector<std::string> &lines) {
  std::string message;
  // CR LF goes between lines, with none after the last.
  for (std::size_t i = 0; i < lines.size(); ++i)
    message += (i ? "\r\n" : "") + lines[i];
  return message;
}

} // namespace app
