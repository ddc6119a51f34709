#include "serial/port_resolver.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <dirent.h>
#include <sys/stat.h>

namespace serial {

namespace {

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path;
}

std::string EnvOr(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : "";
}

std::string WindowsFolder() {
  std::string dir = EnvOr("QV_WINDIR");
  if (!dir.empty())
    return WithSlash(dir);
  dir = EnvOr("XDG_CONFIG_HOME");
  if (dir.empty()) {
    std::string home = EnvOr("HOME");
    dir = (home.empty() ? std::string("/") : WithSlash(home)) + ".config";
  }
  return WithSlash(dir) + "QuorvaFAX/";
}

} // namespace

std::string PortFolder() {
  std::string dir = EnvOr("QV_PORTDIR");
  if (!dir.empty())
    return WithSlash(dir);
  return WindowsFolder() + "ports/";
}

std::string ResolvePortPath(int comNumber) {
  if (comNumber < 1)
    return {};
  std::string name = "COM" + std::to_string(comNumber);
  std::string folder = PortFolder();
  if (DIR *dir = opendir(folder.c_str())) {
    std::string found;
    while (dirent *entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        found = folder + entry->d_name;
        break;
      }
    }
    closedir(dir);
    if (!found.empty())
      return found;
  } else if (errno == ENOTDIR) {
    // The folder is a file: let the open report it as a bad path.
    return folder + name;
  }
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

} // namespace serial
