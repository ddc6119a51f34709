// File reading for the installer tests.
#pragma once

#include <string>

namespace ntinsttest {

// The whole file, empty when it cannot be read.
std::string ReadAll(const std::string &path);

} // namespace ntinsttest
