#include "faximage/foundation.h"

namespace faximage {
namespace {

// Stand-ins until the serial helpers land.
unsigned PumpOneMessage() { return 0; }

std::string::size_type ExtDot(const std::string &path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string::npos;
  return dot;
}

} // namespace

int YieldOneMessage() {
  constexpr unsigned wmQuit = 18;
  return (PumpOneMessage() & 0xFFFF) == wmQuit ? -1003 : 0;
}

std::string DefaultExt(const std::string &path, const std::string &ext) {
  return ExtDot(path) == std::string::npos ? path + "." + ext : path;
}

std::string ForceExt(const std::string &path, const std::string &ext) {
  auto dot = ExtDot(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + "." + ext;
}

} // namespace faximage
