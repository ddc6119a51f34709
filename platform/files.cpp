// Bare-name checks, case-insensitive lookup in a folder, unique files taken
// with exclusive create, and atomic writes through a temporary file.
#include "platform/files.h"

#include "platform/io_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

// Nine digits keep the limit, 10 to the ninth, inside an int.
constexpr int kMaxUniqueDigits = 9;

// ASCII only: bytes outside A to Z stay as they are, so other letters compare byte for byte.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return LowerAscii(c); });
  return out;
}

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

// Names of the folder's entries ("." and ".." left out); empty when unreadable.
std::vector<std::string> ListFolder(std::string_view dir) {
  std::vector<std::string> names;
  // An empty dir means the current folder.
  std::unique_ptr<DIR, DirCloser> d(opendir(std::string(dir.empty() ? "." : dir).c_str()));
  if (!d)
    return names;
  // readdir gives no order, and a read error just ends the list.
  while (dirent *e = readdir(d.get())) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..")
      names.emplace_back(n);
  }
  return names;
}

// Writes data to the temporary file, flushes it to disk and renames it over
// path. Closes fd. Gives 0 or the errno of the first failing step.
int CommitTemp(int fd, std::string_view data, mode_t mode, const std::string &temp,
               const std::string &path) {
  int err = 0;
  // Short writes continue from where they stopped and EINTR retries; a zero-byte write counts as
  // EIO.
  while (!data.empty() && err == 0) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n > 0)
      data.remove_prefix(static_cast<size_t>(n));
    else if (n == 0)
      err = EIO;
    else if (errno != EINTR)
      err = errno;
  }
  // kUmaskMode keeps the mode the file was created with; fsync comes before the rename so the
  // content is on disk before the name points at it.
  if (err == 0 && ((mode != kUmaskMode && fchmod(fd, mode) != 0) || fsync(fd) != 0))
    err = errno;
  // close always runs, even after a failure, but its error counts only when no earlier step
  // failed.
  if (close(fd) != 0 && err == 0)
    err = errno;
  if (err == 0 && rename(temp.c_str(), path.c_str()) != 0)
    err = errno;
  return err;
}

} // namespace

std::string DirOf(const std::string &path) {
  // Examples: "a.txt" gives ".", "/a" gives "/", "x/y/z" gives "x/y".
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryFolder() {
  const char *tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return (tmp && *tmp) ? tmp : "/tmp";
}

bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

void CheckBareName(std::string_view name) {
  if (!IsBareName(name))
    throw EBadFileName("Invalid file name \"" + std::string(name) + "\"");
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // An empty dir leaves the name bare; a dir already ending in a slash gets none added.
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += name;
  return path;
}

std::optional<std::string> FindFileNoCase(std::string_view dir, std::string_view name) {
  CheckBareName(name);
  std::string exact = JoinPath(dir, name);
  struct stat st {};
  // lstat, so an exact name that is a dangling link still counts as found.
  if (lstat(exact.c_str(), &st) == 0)
    return exact;
  std::vector<std::string> names = ListFolder(dir);
  // Sorted so that, of several names matching apart from case, the same one (lowest in byte order)
  // wins every time.
  std::sort(names.begin(), names.end());
  for (const std::string &n : names)
    if (SameTextNoCase(n, name))
      return JoinPath(dir, n);
  return std::nullopt;
}

std::string ResolveFileNoCase(std::string_view dir, std::string_view name) {
  auto found = FindFileNoCase(dir, name);
  // With no match the exact join comes back, as a path to create.
  return found ? *found : JoinPath(dir, name);
}

std::string CreateUniqueFile(std::string_view dir, std::string_view prefix,
                             std::string_view extension, int digits, int firstNumber) {
  digits = std::clamp(digits, 1, kMaxUniqueDigits);
  // The name's shape is checked with zeros in the number's place.
  CheckBareName(std::string(prefix) + std::string(static_cast<size_t>(digits), '0') +
                std::string(extension));
  // For example digits 3 gives limit 1000, numbers 000 to 999.
  int limit = 1;
  for (int i = 0; i < digits; ++i)
    limit *= 10;
  std::unordered_set<std::string> taken;
  // Lower-cased, so a number whose name differs from an existing file only in case is skipped.
  for (const std::string &n : ListFolder(dir))
    taken.insert(LowerAscii(n));
  for (int number = std::max(firstNumber, 0); number < limit; ++number) {
    char text[16];
    // Zero-padded to digits: prefix "fax", digits 4, number 7 and extension ".tif" give
    // "fax0007.tif"; 16 bytes hold nine digits.
    std::snprintf(text, sizeof text, "%0*d", digits, number);
    std::string name = std::string(prefix) + text + std::string(extension);
    if (taken.count(LowerAscii(name)))
      continue;
    std::string path = JoinPath(dir, name);
    // O_EXCL makes taking the name one step; the file is left empty and only its path returned.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) { // another process may have taken it since the listing
      const int err = errno;
      throw EInOutError("Unable to create " + path + ": " + std::strerror(err),
                        IoCodeFromErrno(err, IoDirection::Write), err);
    }
  }
  // Every number was taken; the message shows the pattern with one N per digit.
  throw EInOutError("No free file name for " + std::string(prefix) +
                        std::string(static_cast<size_t>(digits), 'N') + std::string(extension) +
                        " in " + std::string(dir),
                    IoCodeFromErrno(EEXIST));
}

int CreateTempFile(std::string &temp, mode_t mode) {
  // mkostemp creates the file 0600 and CommitTemp then applies mode; for kUmaskMode the file is
  // opened 0666 so the umask decides, as for an ordinary create.
  if (mode != kUmaskMode)
    return mkostemp(temp.data(), O_CLOEXEC);
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // sizeof counts the terminating zero, so the last letter's index is sizeof minus 2.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The last six characters are replaced, so temp must end in six placeholders, as
    // WriteFileAtomic builds it.
    for (std::size_t i = temp.size() - 6; i < temp.size(); ++i)
      temp[i] = kLetters[pick(random)];
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Any error but EEXIST returns at once with errno set.
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

void WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode) {
  std::string dir = DirOf(path);
  auto slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // In path's own folder, so the rename stays on one file system; "/d/log.txt" gives
  // "/d/.log.txt." plus six random characters.
  std::string temp = JoinPath(dir, "." + base + ".XXXXXX");
  int fd = CreateTempFile(temp, mode);
  if (fd < 0) {
    const int err = errno;
    throw EInOutError("Unable to write to " + path + ": " + std::strerror(err),
                      IoCodeFromErrno(err, IoDirection::Write), err);
  }
  if (int err = CommitTemp(fd, data, mode, temp, path); err != 0) {
    // path itself is untouched; only the temporary file goes.
    unlink(temp.c_str());
    throw EInOutError("Unable to write to " + path + ": " + std::strerror(err),
                      IoCodeFromErrno(err, IoDirection::Write), err);
  }
  // The new content is in place now; a folder that refuses fsync (some file
  // systems do) must not turn a completed write into a reported failure.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // Syncing the folder makes the rename itself durable; the result is ignored.
    fsync(dirFd);
    close(dirFd);
  }
}

} // namespace platform
