#pragma once

#include <string>

namespace faximage {

// Handles at most one pending message of the calling thread; -1003 when a quit
// is pending (the quit stays pending so the program still ends), else 0.
int YieldOneMessage();

std::string DefaultExt(const std::string &path, const std::string &ext);
std::string ForceExt(const std::string &path, const std::string &ext);

} // namespace faximage
