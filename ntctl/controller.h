// The print-to-fax controller's routines that need no window: where the next
// fax goes, the location file's checks and the job file.
#pragma once

#include <string>

namespace ntctl {

// "QVOutPath" of the location file without one trailing '/'.
std::string ReadOutPath();
// "QVExecutable" as stored.
std::string ReadExecutablePath();

// A new, empty QFF "FAX" + five digits + ".QFF" in folder (created with its
// parents when missing), reserved so interleaved documents never share a
// name. Empty, after an information box, when every name is taken or the
// folder refuses.
std::string NextOutputFaxName(const std::string &folder);

// The QFF path for the next document: NextOutputFaxName in QVOutPath, after
// an information box for each fault the location file has. Without the file
// or its QVOutPath the controller's own outgoing folder is used.
std::string GetOutputFileName();

// Writes the job file of the three fields (at writeAs when given, a name to
// move it to fileName from later); false, after an information box "Unable to
// write to <fileName>", when it could not be written.
bool WriteJobFile(const std::string &fileName, const std::string &phone,
                  const std::string &recipient, const std::string &subject,
                  const std::string &writeAs = "");

// Runs on the link's thread for an offered fax of size bytes: why it cannot
// be taken (less than the free-space margin would stay on the outgoing
// folder's disk), or empty. Names no user or path: the job's status shows it.
std::string OutgoingSpaceRefusal(long long size);

// The fax program's folder: the folder above the outgoing folder, with '/'.
std::string FaxProgramFolder(const std::string &outPath);

inline constexpr const char *kAboutText =
    "QuorvaFAX Print To Fax Controller\r\rIt is important to leave this small program running\r"
    "so that you can print to the QuorvaFAX Printer Driver from\ryour programs.\r\r"
    "This program starts automatically when you log in.";

} // namespace ntctl
