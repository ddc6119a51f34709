// The program folder's own files and folders: settings file, cover templates,
// outgoing fax files and the unique names reserved in them.
#pragma once

#include <string>

namespace platform {

// The settings file in the program folder.
inline constexpr const char *SettingsFileName = "QV.INI";

// Folders of the program folder (GetAppDir), each with a trailing '/'.
std::string GetCoversDir(); // cover templates
std::string GetSendDir();   // outgoing fax files
// Full path of the settings file QV.INI.
std::string GetIniFileName();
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

} // namespace platform
