// Small helpers the program's forms share: the program's folders and unique
// file names, fax class and speed names, message boxes and trims.
#pragma once

#include "platform/center_form.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/program_files.h"
#include "platform/space_trims.h"

#include <string>

namespace app {

// The routines the program's forms share with qvntctl live in platform/; the
// forms of this program reach them under their usual names here.
using platform::AppMessageBox;
using platform::AskYesNo;
using platform::AskYesNoDefaultNo;
using platform::CreateCoversDir;
using platform::DefaultTemplateFiles;
using platform::GetCoversDir;
using platform::GetIniFileName;
using platform::GetSendDir;
using platform::InfoBox;
using platform::MessageBeep;
using platform::TrimLeadingSpaces;
using platform::TrimSpaces;
using platform::TrimTrailingSpaces;
using platform::UniqueAppFileName;
using platform::UniqueSendFileName;

// Creates SEND, Receive and Covers in the program folder; failures are ignored.
void CreateFaxDirs();

// Help context of the fax problem solver.
inline constexpr int ProblemSolverHelpContext = 10000;

// 0 "AutoDetect", 1 "Class 1", 2 "Class 2", 3 "Class 2.0", else "unknown"
// (the numbering of TAppSettings.FaxClass).
std::string FaxClassName(int faxClass);

// Position in the rate drop-downs ("2400" .. "14400") and back; anything not
// in the list maps to 9600 / position 3.
int ListIndexToBps(int position);
int BpsToListIndex(int bps);

// Named for the Windows family the printer checks once told apart; always
// true here, so SelectPrinter always runs its full checks.
bool IsWindowsNT();

void ShowProblemSolverHelp();

// Copies a fax file: false when source and destination are the same file
// (by name or by identity), when the source cannot be read or the destination
// cannot be written; a partial destination is deleted. On false why (when
// given) gets the file at fault and the reason, as "path: reason".
bool CopyFaxFile(const std::string &source, const std::string &destination,
                 std::string *why = nullptr);

} // namespace app
