// The program's folders and unique file names, fax class and speed names, and
// copying a fax file.
#include "app/app_utils.h"

#include "app/settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/resources.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {
namespace {

constexpr int RateList[] = {2400, 4800, 7200, 9600, 12000, 14400};
constexpr int DefaultRatePosition = 3;

constexpr const char *FaxClassNames[] = {"AutoDetect", "Class 1", "Class 2", "Class 2.0"};

bool WriteAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Copies until end of file; false on any failed read or write, with errno kept
// and failedRead telling which of the two.
bool CopyContents(int from, int to, bool &failedRead) {
  std::vector<char> buffer(65536);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      failedRead = true;
      return false;
    }
    if (got == 0)
      return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got)))
      return false;
  }
}

// Gives false after setting why to "path: reason".
bool CopyFailed(std::string *why, const std::string &path, const std::string &reason) {
  if (why)
    *why = path + ": " + reason;
  return false;
}

} // namespace

void CreateFaxDirs() {
  for (const char *folder : {"SEND", "Receive"}) {
    try {
      platform::ForceFolder(platform::GetAppDir() + folder);
    } catch (const std::exception &) {
    }
  }
  try {
    CreateCoversDir();
  } catch (const std::exception &) {
  }
}

std::string FaxClassName(int faxClass) {
  if (faxClass >= 0 && faxClass < static_cast<int>(std::size(FaxClassNames)))
    return FaxClassNames[faxClass];
  return "unknown";
}

int ListIndexToBps(int position) {
  if (position >= 0 && position < static_cast<int>(std::size(RateList)))
    return RateList[position];
  return RateList[DefaultRatePosition];
}

int BpsToListIndex(int bps) {
  for (int i = 0; i < static_cast<int>(std::size(RateList)); ++i)
    if (RateList[i] == bps)
      return i;
  return DefaultRatePosition;
}

bool IsWindowsNT() { return true; }

void ShowProblemSolverHelp() { platform::ShowHelpContext(ProblemSolverHelpContext); }

bool CopyFaxFile(const std::string &source, const std::string &destination, std::string *why) {
  const std::string sameFile = "it is the file to copy";
  if (source == destination)
    return CopyFailed(why, destination, sameFile);
  // Non-blocking opens keep a FIFO in either place from hanging the program.
  int from = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (from < 0)
    return CopyFailed(why, source, std::strerror(errno));
  struct stat fromStat {};
  if (fstat(from, &fromStat) != 0 || !S_ISREG(fromStat.st_mode)) {
    close(from);
    return CopyFailed(why, source, "not a regular file");
  }
  // Opened without truncation first: a destination that is the source under
  // another name must stay untouched.
  int to = open(destination.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (to < 0) {
    const int err = errno;
    close(from);
    return CopyFailed(why, destination, std::strerror(err));
  }
  struct stat toStat {};
  if (fstat(to, &toStat) != 0 || !S_ISREG(toStat.st_mode) ||
      (toStat.st_dev == fromStat.st_dev && toStat.st_ino == fromStat.st_ino)) {
    const bool same = S_ISREG(toStat.st_mode);
    close(to);
    close(from);
    return CopyFailed(why, destination, same ? sameFile : "not a regular file");
  }
  bool failedRead = false;
  bool ok = ftruncate(to, 0) == 0 && CopyContents(from, to, failedRead);
  int err = ok ? 0 : errno;
  if (close(to) != 0 && ok) {
    ok = false;
    err = errno;
  }
  close(from);
  if (ok)
    return true;
  unlink(destination.c_str());
  return CopyFailed(why, failedRead ? source : destination, std::strerror(err));
}

} // namespace app
