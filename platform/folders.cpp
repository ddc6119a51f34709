// The program, Windows and port-link folders: environment overrides, then the
// XDG base folders, created when missing.
#include "platform/folders.h"

#include "platform/exceptions.h"
#include "platform/io_errors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Appended straight onto a base that WithSlash has already ended in '/', so it needs no separator
// of its own.
constexpr const char *kProductFolder = "QuorvaFAX/";

std::string EnvValue(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path;
}

// $HOME comes first; only when it is unset or empty is the password database asked, with a 16 KiB
// buffer for getpwuid_r's strings. When neither gives a folder, the error carries ENOENT rather
// than whatever errno was left behind.
std::string HomeDir() {
  std::string home = EnvValue("HOME");
  if (!home.empty())
    return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  throw EInOutError("Unable to find the home folder", IoCodeFromErrno(ENOENT));
}

// The XDG base-directory rules ignore relative values.
std::string XdgBase(const char *variable, const char *fallbackBelowHome) {
  std::string base = EnvValue(variable);
  // With HOME=/home/u and XDG_DATA_HOME unset or relative, XdgBase("XDG_DATA_HOME",
  // ".local/share") gives "/home/u/.local/share/".
  if (base.empty() || base.front() != '/')
    base = WithSlash(HomeDir()) + fallbackBelowHome;
  return WithSlash(base);
}

std::string ResolveFolder(const char *override, const char *xdgVariable,
                          const char *fallbackBelowHome) {
  // The override is taken as it stands, relative or not, and gets no product folder appended.
  std::string dir = EnvValue(override);
  if (dir.empty())
    dir = XdgBase(xdgVariable, fallbackBelowHome) + kProductFolder;
  return WithSlash(dir);
}

} // namespace

// Walks each prefix that ends before a '/', then the whole path. For "/a/b/" the search starts at
// index 1, skipping the root, and the parts are "/a", "/a/b" and finally "/a/b/", because substr
// with npos gives the full path and ends the loop.
void ForceFolder(const std::string &path) {
  std::string::size_type pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (part.empty())
      continue;
    if (mkdir(part.c_str(), 0700) == 0)
      continue;
    // errno is kept before stat, which may change it.
    int err = errno;
    struct stat st {};
    // EEXIST is accepted only when the entry is a folder (stat follows links, so a link to a
    // folder passes). A file in the way is reported as ENOTDIR.
    if (err == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      continue;
    if (err == EEXIST)
      err = ENOTDIR;
    throw EInOutError("Unable to create folder " + path + " (" + std::strerror(err) + ")",
                      IoCodeFromErrno(err, IoDirection::Write));
  }
}

std::string GetAppDir() {
  std::string dir = ResolveFolder("QV_APPDIR", "XDG_DATA_HOME", ".local/share");
  ForceFolder(dir);
  return dir;
}

std::string GetWindowsDir() {
  std::string dir = ResolveFolder("QV_WINDIR", "XDG_CONFIG_HOME", ".config");
  ForceFolder(dir);
  return dir;
}

std::string GetPortDir() {
  std::string dir = EnvValue("QV_PORTDIR");
  // Without the override, GetWindowsDir creates the Windows folder but not its ports/ subfolder.
  if (dir.empty())
    return GetWindowsDir() + "ports/";
  return WithSlash(dir);
}

} // namespace platform
