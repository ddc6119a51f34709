// The quick cover sheet's data file (.FCD beside its cover page in SEND/): the
// template, the importance flags and the message the user typed, so the cover
// can be edited and rendered again.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The five importance flags in file order: Urgent, For Review, Please Comment,
// Please Reply, Please Recycle.
using TCoverFlags = std::array<bool, 5>;

struct TCoverSheetData {
  std::string TemplateName;         // line 0: the template's file name, no folder
  std::string Flags;                // line 1: 'X' or blank per flag, used when five characters
  std::vector<std::string> Message; // lines 2 and on, UTF-8, as typed
};

// Five characters, 'X' for a ticked flag and a blank for one that is not.
std::string CoverFlagsText(const TCoverFlags &flags);
// The ticks of a flags text: an 'X' ticks; nothing is ticked unless the text
// is exactly five characters.
TCoverFlags CoverFlagsFromText(const std::string &text);

// The last part of a name after any '/' or '\'; empty when that is no bare
// name ("..", "."), so a name from a file or the settings never leaves its folder.
std::string BareFileName(const std::string &name);

// The file's text: every line ended by CR LF.
std::string CoverSheetDataText(const TCoverSheetData &data);
// Lines ended by CR LF, LF or CR; line 0 reduced by BareFileName.
TCoverSheetData ParseCoverSheetData(const std::string &text);

// Reads the file at path; nothing when it cannot be read.
std::optional<TCoverSheetData> ReadCoverSheetFile(const std::string &path);

// Lines joined by CR LF: the message as the renderer takes it.
std::string JoinMessageLines(const std::vector<std::string> &lines);

} // namespace app
