// Small helpers the program's forms share: the program's folders and unique
// file names, fax class and speed names, message boxes and trims.
#pragma once

#include "platform/center_form.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/space_trims.h"

#include <string>

namespace app {

// The routines the program's forms share with qvntctl live in platform/; the
// forms of this program reach them under their usual names here.
using platform::AppMessageBox;
using platform::AskYesNo;
using platform::AskYesNoDefaultNo;
using platform::InfoBox;
using platform::MessageBeep;
using platform::TrimLeadingSpaces;
using platform::TrimSpaces;
using platform::TrimTrailingSpaces;

// Folders of the program folder (platform::GetAppDir), each with a trailing '/'.
std::string GetCoversDir(); // cover templates
std::string GetSendDir();   // outgoing fax files
// Full path of the settings file QV.INI.
std::string GetIniFileName();
// Creates SEND, Receive and Covers in the program folder; failures are ignored.
void CreateFaxDirs();
// The files of the ready template QV0001, built into the program.
inline constexpr const char *DefaultTemplateFiles[] = {"QV0001.FCS", "QV0001.FCT", "QV0001.bmp",
                                                       "QV0001.DES"};
// Creates Covers/ when it is missing and puts the ready template in it; an
// existing Covers/ is left as it is. Throws the file helpers' errors.
void CreateCoversDir();

// Reserve the first free name prefix + "%5.5d" + ".QFF" in SEND/ or the
// program folder by creating it empty and exclusively; the caller writes into
// the reserved file or deletes it when it gives up. Throws the file helpers'
// errors, e.g. when all 100000 names are taken.
std::string UniqueSendFileName(const std::string &prefix);
std::string UniqueAppFileName(const std::string &prefix);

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
// cannot be written; a partial destination is deleted.
bool CopyFaxFile(const std::string &source, const std::string &destination);

} // namespace app
