// The pending print-to-fax job files of the outgoing folder and the QFF beside
// each.
#include "app/pd_pickup.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace app {

// The path is returned unchanged.
std::string ShortPathOf(const std::string &path) { return path; }

std::vector<std::string> PendingJobFiles(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    return names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    // A name needs more than four characters, so ".zqd" alone is skipped; the extension is
    // compared without regard to case.
    if (name.size() <= 4 || !platform::SameTextNoCase(name.substr(name.size() - 4), ".zqd"))
      continue;
    struct stat st {};
    // stat follows links; only regular files count, and entries whose stat fails are skipped.
    if (stat(platform::JoinPath(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(name);
  }
  closedir(dir);
  // Sorted by plain byte comparison, so upper-case names come before lower-case ones.
  std::sort(names.begin(), names.end());
  return names;
}

std::string QffNameOfJob(const std::string &folder, const std::string &jobName) {
  // The last four characters are taken as the extension: "A.zqd" looks for "A.QFF".
  std::string qff = jobName.substr(0, jobName.size() - 4) + ".QFF";
  std::optional<std::string> found = platform::FindFileNoCase(folder, qff);
  // When a file is found, its name as spelt on disk is returned, without the folder.
  return found ? found->substr(found->rfind('/') + 1) : qff;
}

} // namespace app
