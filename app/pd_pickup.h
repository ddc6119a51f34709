// What qv's pick-up of print-to-fax jobs needs besides its tables: the
// pending job files of the outgoing folder and the location file's values.
#pragma once

#include <string>
#include <vector>

namespace app {

// Paths have no short form here: the path itself.
std::string ShortPathOf(const std::string &path);

// Names of the job files (".zqd" in any case) of folder, sorted by name.
std::vector<std::string> PendingJobFiles(const std::string &folder);

// The QFF beside a job file: its name with the extension ".QFF", found
// without regard to case; the name as spelt when there is no such file.
std::string QffNameOfJob(const std::string &folder, const std::string &jobName);

} // namespace app
