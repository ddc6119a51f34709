// Receive mode's dialog texts, log lines, status line, print header and the
// port's dispatcher factory.
#include "app/receive_mode.h"

#include "app/app_utils.h"
#include "platform/date_time.h"
#include "platform/space_trims.h"

namespace app {
namespace {

// ASCII-only upper case: bytes outside 'a'..'z' pass through unchanged, so multibyte UTF-8 text is
// never altered. The status line uses it for its case-insensitive matches.
std::string Upper(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return text;
}

// This hint is shared by the port-open and reset-failure texts, so their wording stays identical.
// The port number is printed exactly as passed.
std::string CheckPortHint(int port) {
  return "Is the Communications Port (COM" + std::to_string(port) +
         ") correct? Please\nclick on the Find Modem button in Preferences to be sure.";
}

// Only exactly 1 is singular, so 0 gives "0 pages".
std::string Pages(int pages) { return pages == 1 ? "1 page" : std::to_string(pages) + " pages"; }

} // namespace

std::string ReceivePortOpenErrorText(const std::string &portMessage, int port) {
  return portMessage + "\n\n" + CheckPortHint(port);
}

std::string ReceiveNoModemText(int port) {
  std::string n = std::to_string(port);
  return "We did not receive a modem response from COM" + n +
         ".\n\nTo verify the communications port, please click on the Find Modem button in "
         "Preferences to be sure.\n\nIf you are sure there is a modem on COM" +
         n + ", press CONTINUE\nto continue, otherwise press OK to stop the fax session.";
}

std::string ReceiveResetFailedText(const std::string &resetString, int port) {
  return "We are unable to continue the fax session. \n\nThe modem did not respond to the "
         "reset string:   (" +
         resetString + ")\n\n" + CheckPortHint(port);
}

std::string ReceiveFailedText(const std::string &errorText, int keptPages) {
  std::string text =
      "QuorvaFAX failed to receive an incoming fax.\n\nThe error message was:   " + errorText;
  // The sentence appears only for a positive count, and the verb agrees with it: 1 gives "1 page
  // received before the error was kept", and 3 gives "3 pages ... were kept".
  if (keptPages > 0)
    text += "\n\n" + Pages(keptPages) + " received before the error " +
            (keptPages == 1 ? "was" : "were") + " kept in the Incoming Faxes list.";
  return text;
}

std::string ReceiveModeEndedText(const std::string &errorText) {
  return "QuorvaFAX ended receive mode: the modem's port is gone.\n\nThe error message was:   " +
         errorText;
}

// The BPS and class lines are always written. The ECM and pulse lines appear only when set, and
// any nonzero ToneOrPulse counts as pulse.
std::vector<std::string> ReceiveSettingsLogLines(const TAppSettings &s) {
  std::vector<std::string> lines{"Desired BPS: " + std::to_string(s.MaximumBPSReceive)};
  if (s.ECMReceive)
    lines.push_back("Desired ECM: ON");
  if (s.ToneOrPulse != 0)
    lines.push_back("Using Pulse Dialing ***");
  lines.push_back("Fax Class: " + FaxClassName(s.FaxClassReceive));
  lines.push_back("User INIT String: " + s.InitStringReceive);
  return lines;
}

std::string ReceivedOkLine(const std::string &remoteId, int pages) {
  return "Received OK   From: " + remoteId + "\t  Pages: " + std::to_string(pages);
}

std::string KeptIncompleteLine(const std::string &remoteId, int pages) {
  return "Kept incomplete fax   From: " + remoteId + "\t  Pages: " + std::to_string(pages);
}

std::string IncompleteNotes(int pages) { return "Incomplete: " + Pages(pages) + " received"; }

std::string ReceiveStatusLine(const TReceiveStatus &status) {
  std::string s = platform::TrimSpaces(status.statusMsg);
  // The trimmed message is matched case-insensitively here. The "Getting page data" test below is
  // case-sensitive.
  if (Upper(s) == "GOT CLASS 2 FHNG CODE")
    s = "Hangup successful";
  std::string bytes;
  std::string page;
  // Only this message gets page and byte details. For example, page 2, 4096 bytes and remoteId "
  // 555 1234 " give "Receiving fax from: 555 1234, page 2 (4096 bytes)".
  if (s == "Getting page data") {
    s = "Receiving fax";
    if (status.bytesTransferred > 0)
      bytes = " (" + std::to_string(status.bytesTransferred) + " bytes)";
    if (status.currentPage != 0)
      page = ", page " + std::to_string(status.currentPage);
  }
  // A caller that sends no station ID often sends blanks for one: no name to show.
  const std::string from = platform::TrimSpaces(status.remoteId);
  if (!from.empty())
    s += " from: " + from;
  s += page + bytes;
  // This test runs after the remote ID is appended. Any occurrence of "abort", in any case,
  // anywhere in the finished line leaves an empty status line.
  if (Upper(s).find("ABORT") != std::string::npos)
    s.clear();
  return s;
}

bool StatusMeansAnswering(const std::string &line) {
  // The match is case-insensitive and can fall anywhere in the line.
  return Upper(line).find("ANSWERING") != std::string::npos;
}

std::string ReceiptPrintHeader(const std::string &remoteId,
                               std::chrono::system_clock::time_point when,
                               const std::string &filePath) {
  // Only the remote ID is trimmed; filePath is used untouched.
  return "From: " + platform::TrimSpaces(remoteId) +
         "             Received: " + platform::DateToStr(when) + " " +
         platform::ShortTimeToStr(when) + "             Fax File:        " + filePath;
}

TReceiveBuffer ReceiveBufferFor(bool larger) {
  uint32_t size = larger ? 16384 : 8192;
  // Integer division truncates the marks. Larger gives 16384, 14745 and 1638; otherwise 8192, 7372
  // and 819.
  return {size, size * 9 / 10, size / 10};
}

namespace {
TReceivePort::TDispatcherFactory &Factory() {
  // This function-local static is built on first use and shared by every TReceivePort. An empty
  // function means no factory is set.
  static TReceivePort::TDispatcherFactory factory;
  return factory;
}
} // namespace

TReceivePort::TDispatcherFactory TReceivePort::SetDispatcherFactory(TDispatcherFactory factory) {
  // The old factory is moved out before the new one is stored, so the caller gets it back and can
  // restore it later. Passing an empty function unsets the factory.
  TDispatcherFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<serial::TQfxBaseDispatcher> TReceivePort::CreateDispatcher() {
  // With a factory, the dispatcher comes from it and receives this port. Without one, the base
  // port's own dispatcher is used.
  if (Factory())
    return Factory()(*this);
  return TQfxComPort::CreateDispatcher();
}

} // namespace app
