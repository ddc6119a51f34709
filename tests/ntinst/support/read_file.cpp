// Reading a whole file for the installer tests.
#include "tests/ntinst/support/read_file.h"
#include "tests/common/file_io.h"

#include <fstream>
#include <sstream>

namespace ntinsttest {

std::string ReadAll(const std::string &path) { return qvtest::ReadFile(path); }

} // namespace ntinsttest
