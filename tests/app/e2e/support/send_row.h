// What the sending end-to-end tests share: a sender set up in QV.INI, an
// outgoing row with a text cover made by qfftool and a body of small pages,
// the peers' programs and the texts the unattended program logged.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/e2e/support/qff_pages.h"
#include "tests/app/e2e/support/qv_program.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tools/qvmodemsim/pages.h"

namespace qvtest {

inline constexpr const char *kSenderFax = "555 0100";
inline constexpr const char *kFarNumber = "5550200";

// A program of the build, by its path under the build folder.
inline std::string BuiltProgram(const std::string &path) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/" + path;
}

// A peer puts its pseudo-terminal's link in the port folder once it runs.
inline bool WaitForLink(const std::string &link) {
  for (int i = 0; i < 500 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  return access(link.c_str(), F_OK) == 0;
}

// The sender: COMcom, the given class ("0" automatic … "3" Class 2.0), one
// dial unless the test asks for more.
inline void SetUpSender(TQvProgram &qv, int com, const std::string &faxClass) {
  qv.Setting("Modem", "ComPort", std::to_string(com - 1));
  qv.Setting("Modem", "FaxClass", faxClass);
  qv.Setting("Modem", "MaximumBPS", "14400");
  qv.Setting("User", "Fax", kSenderFax);
  qv.Setting("User", "Name", "E2E Sender");
  qv.Setting("Dialing", "DialAttempts", "1");
  qv.Setting("Dialing", "RetryWait", "3");
}

// A cover page converted from text by qfftool, as SEND/COV00000.QFF; its
// bytes, empty when the conversion failed (the reason in error).
inline std::string AddTextCover(TQvProgram &qv, const std::string &dir, std::string &error) {
  WriteFile(dir + "cover.txt", "To: Far End\nFrom: E2E Sender\nRe: Figures\n\n"
                               "Two pages of figures follow this cover.\n");
  const std::string qff = qv.AppDir + "SEND/COV00000.QFF";
  Child convert(
      {BuiltProgram("tools/qfftool"), "convert", "--type", "text", dir + "cover.txt", qff},
      dir + "convert.out");
  if (convert.Wait(60000) != 0) {
    error = ReadFile(dir + "convert.out");
    return {};
  }
  return ReadFile(qff);
}

// Two small coded pages with bars that differ per page, as SEND/FAX00000.QFF.
inline std::string AddBody(TQvProgram &qv) {
  std::vector<std::string> pages;
  for (const auto &p : qvmodemsim::BuiltInPages())
    pages.push_back(p.data);
  const std::string bytes = QffOfPages(pages);
  qv.SendFile("FAX00000.QFF", bytes);
  return bytes;
}

// One outgoing row for kFarNumber naming the given files.
inline void AddRow(TQvProgram &qv, const std::string &faxDoc, const std::string &faxCover) {
  app::TOutgoingFaxRecord row;
  row.subject = "Figures";
  row.recipient = "Far End";
  row.phone = kFarNumber;
  row.faxDoc = faxDoc;
  row.faxCover = faxCover;
  qv.AddOutgoing(row);
}

// The error text of the "Fax Failure" dialog the program logged; empty
// without one.
inline std::string FaxFailureText(const std::string &log) {
  const std::string box = "Fax Failure\tWe have received an error message while trying to send "
                          "the fax\\n\\nError message: ";
  size_t at = log.find(box);
  if (at == std::string::npos)
    return {};
  at += box.size();
  size_t end = log.find("\\n", at);
  return end == std::string::npos ? std::string{} : log.substr(at, end - at);
}

} // namespace qvtest
