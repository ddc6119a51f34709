// Expanding the page header line, naming received files (numbered, dated or
// NONAME.QFF) and looking up the status texts.
#include "faxengine/fax_names.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "faxengine/class1_frames.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/io_errors.h"
#include "platform/tick_source.h"
#include "serial/error_codes.h"
#include "serial/string_resource.h"

namespace faxengine {

namespace {

constexpr size_t kHeaderMax = 255;
constexpr size_t kStatusTextMax = 80;
constexpr int32_t kLastStatusCode = 43;
constexpr int kNameDigits = 4;
constexpr std::string_view kNoName = "NONAME.QFF";

// With cover pages the cover being sent is numbered 1 and every other page moves up by one:
// CoverPages 1, CurrentPage 2, not SendingCover gives "3"; with no covers, CurrentPage 2 gives
// "2".
std::string PageNumber(const TFaxSessionData &s) {
  if (s.CoverPages == 0)
    return std::to_string(s.CurrentPage);
  return s.SendingCover ? "1" : std::to_string(s.CurrentPage + 1);
}

// An unknown letter gives an empty value, so its whole token disappears from the line.
std::string TagValue(const TFaxSessionData &s, char tag) {
  switch (tag) {
  case 'D':
    return platform::DateToStr();
  case 'T':
    return platform::TimeToStr();
  case 'I':
    return s.StationID;
  case 'P':
    return PageNumber(s);
  case 'N':
    // The total counts the covers too: PageCount 3 and CoverPages 1 give "4".
    return std::to_string(s.PageCount + s.CoverPages);
  case 'S':
    return s.HeaderTitle;
  case 'R':
    return s.HeaderRecipient;
  case 'F':
    return s.HeaderSender;
  default:
    return {};
  }
}

// "NONAME.QFF" in the folder, taken the same way as the numbered names.
int CreateNoName(const std::string &dir, std::string &name) {
  // A NONAME.QFF in any letter case counts as taken and gives a negated EEXIST code.
  if (platform::FindFileNoCase(dir, kNoName))
    return -platform::IoCodeFromErrno(EEXIST, platform::IoDirection::Write);
  std::string path = platform::JoinPath(dir, kNoName);
  // O_EXCL makes a file that appears after the search fail here instead of being truncated.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return -platform::IoCodeFromErrno(errno, platform::IoDirection::Write);
  // Only the name is needed, so the new empty file is closed at once.
  close(fd);
  name = path;
  return 0;
}

int CreateReceivedFile(const TFaxEngineData &fax, const std::string &prefix, std::string &name) {
  const TFaxSessionData &s = *fax.Session;
  try {
    name = platform::CreateUniqueFile(s.DestinationDir, prefix, "." + s.FaxFileExt, kNameDigits, 1);
    return 0;
  } catch (const platform::EBadFileName &) {
    return serial::errc::ecBadArgument;
  } catch (const platform::EInOutError &e) {
    // Only EEXIST, where every numbered name is taken, falls through to NONAME.QFF; any other I/O
    // error is returned negated.
    if (e.ErrorCode != platform::IoCodeFromErrno(EEXIST))
      return -e.ErrorCode;
  }
  try {
    return CreateNoName(s.DestinationDir, name);
  } catch (const platform::EBadFileName &) {
    return serial::errc::ecBadArgument;
  }
}

} // namespace

std::string ExpandHeaderLine(const TFaxEngineData &fax, std::string_view headerTemplate) {
  std::string line(headerTemplate.substr(0, kHeaderMax));
  size_t pos = 0;
  // A token runs from the $ to the next space or the line's end, and all of it is replaced:
  // "$P/$N" becomes only the page number, because the second $ is part of the first token.
  while ((pos = line.find('$', pos)) != std::string::npos) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos)
      end = line.size();
    // A $ right before a space or at the end gets tag '\0' and is removed.
    char tag = pos + 1 < end ? line[pos + 1] : '\0';
    if (tag >= 'a' && tag <= 'z')
      tag = static_cast<char>(tag - 'a' + 'A');
    std::string value = TagValue(*fax.Session, tag);
    line.replace(pos, end - pos, value);
    // After the cut, pos can pass the end, and find then returns npos, which ends the loop.
    if (line.size() > kHeaderMax)
      line.resize(kHeaderMax);
    // Inserted text is not scanned again.
    pos += value.size();
  }
  return line;
}

int NextFaxFileName(const TFaxEngineData &fax, std::string &name) {
  return CreateReceivedFile(fax, "FAX", name);
}

int NextDatedFaxFileName(const TFaxEngineData &fax, std::string &name) {
  std::time_t now = std::chrono::system_clock::to_time_t(platform::Ticks().WallNow());
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[8];
  // The format gives month then day, two digits each (7 March gives "0307"), so the 8-byte buffer
  // always has room.
  std::snprintf(prefix, sizeof prefix, "%02d%02d", (local.tm_mon + 1) % 100, local.tm_mday % 100);
  return CreateReceivedFile(fax, prefix, name);
}

std::string FaxStatusText(int32_t code) {
  // Codes outside 1 to 43 never reach the string table.
  if (code < 1 || code > kLastStatusCode)
    return {};
  char buf[kStatusTextMax + 1];
  return serial::FaxStrings().TextToBuf(static_cast<uint32_t>(code), buf, sizeof buf);
}

std::string PostPageStatusText(uint8_t postPageFCF) {
  struct TName {
    uint8_t fcf;
    const char *text;
  };
  static constexpr TName kOthers[] = {{fcfMPS, "Sending MPS"}, {fcfEOM, "Sending EOM"}};
  for (const TName &other : kOthers)
    if (other.fcf == postPageFCF)
      return other.text;
  // Any other code, including 0 before a page, gets the EOP text.
  return FaxStatusText(scSendEOP);
}

} // namespace faxengine
