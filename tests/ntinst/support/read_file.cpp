#include "tests/ntinst/support/read_file.h"

#include <fstream>
#include <sstream>

namespace ntinsttest {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace ntinsttest
