// Writing and reading a print-to-fax job file, one line per field.
#include "app/print_to_fax_job.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/stream.h"

namespace app {
namespace {

// Replaces each CR and LF with a blank so a field can never split across lines of the job file;
// for example "Acme\r\nSales" becomes "Acme  Sales", with two blanks.
std::string OneLine(std::string field) {
  std::replace_if(
      field.begin(), field.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return field;
}

} // namespace

std::string JobFileNameOf(const std::string &qffPath) {
  std::size_t slash = qffPath.rfind('/');
  std::size_t dot = qffPath.rfind('.');
  // A dot counts as the extension only when it comes after the last slash. So "out/a.b/fax" has
  // its only dot in a folder name and becomes "out/a.b/fax.ZQD", while "out/fax.qff" becomes
  // "out/fax.ZQD".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return qffPath + kJobExtension;
  return qffPath.substr(0, dot) + kJobExtension;
}

std::string JobFileText(const TPrintToFaxJob &job) {
  return OneLine(job.Phone) + "\r\n" + OneLine(job.Recipient) + "\r\n" + OneLine(job.Subject) +
         "\r\n";
}

void WritePrintToFaxJob(const std::string &path, const TPrintToFaxJob &job) {
  platform::WriteFileAtomic(path, JobFileText(job), 0600);
}

TPrintToFaxJob ReadPrintToFaxJob(const std::string &path) {
  std::string text;
  platform::TFileStream file(path);
  char buffer[4096];
  // Reads the whole file in 4096-byte chunks, stopping when Read returns 0.
  while (std::size_t n = file.Read(buffer, sizeof buffer))
    text.append(buffer, n);
  std::string lines[3];
  std::size_t at = 0;
  // Takes at most three lines. When the text runs out first, the remaining fields stay empty, and
  // anything after the third line is ignored.
  for (std::string &line : lines) {
    if (at >= text.size())
      break;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    line = text.substr(at, end - at);
    // Dropping a trailing CR lets CR LF and LF files read the same.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    at = end + 1;
  }
  return {lines[0], lines[1], lines[2]};
}

} // namespace app
