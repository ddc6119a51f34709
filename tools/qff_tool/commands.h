// The commands of qfftool that run the viewer and the fax printer.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace qfftool {

// Each returns the exit status, or -1 for a usage error.
int View(int argc, char **argv, const std::vector<std::string> &args);
int Print(int argc, char **argv, const std::vector<std::string> &args);

// Prints "qfftool: <text> (code <n>)" and returns 1.
int Fail(const std::exception &e);
// Qt's offscreen platform unless a display is set (always when asked).
void UseOffscreenWithoutDisplay(bool always);

} // namespace qfftool
