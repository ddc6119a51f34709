// The print-to-fax job file: three lines (fax number, recipient, subject)
// beside its QFF in the outgoing folder, written by qvntctl, imported by qv.
#pragma once

#include <string>

namespace app {

inline constexpr const char *kJobExtension = ".ZQD";

struct TPrintToFaxJob {
  std::string Phone;     // line 0
  std::string Recipient; // line 1
  std::string Subject;   // line 2
};

// The job file's name for a QFF path: the extension replaced by ".ZQD".
std::string JobFileNameOf(const std::string &qffPath);

// The file's bytes: each field on a line ended by CR LF; a CR or LF inside a
// field becomes a blank, so every field stays on its own line.
std::string JobFileText(const TPrintToFaxJob &job);

// Writes the job whole or not at all (mode 0600), so qv never reads half a
// job. Throws EInOutError "Unable to write to <path>".
void WritePrintToFaxJob(const std::string &path, const TPrintToFaxJob &job);

// Reads a job (CR LF or LF line ends); missing lines read as empty. Throws
// EInOutError when the file cannot be read.
TPrintToFaxJob ReadPrintToFaxJob(const std::string &path);

} // namespace app
