// The commands of qfftool that code pages. They need no Qt, so the tool starts
// without it; the rest (view, print, text in a system font) run in qfftool-qt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qfftool {

// Each returns 0, or 1 after one line on standard error ("qfftool: <file>: <cause>");
// Encode returns 2 for an input that is no PBM.
int Encode(const std::string &pbmPath, const std::string &qffPath, bool fine);
int Decode(const std::string &qff, uint32_t page, const std::string &pbmPath);
int G3Tiff(const std::string &qff, uint32_t page, const std::string &tiffPath);
int Join(const std::string &dest, const std::string &cover, const std::string &body);

// convert --type T IN OUT [--font "Family,Size"] [--fine] [--margin N]; the left
// margin is the converter's own (50) unless given. Text in a system font
// (textex) first calls systemFonts, which makes Qt's fonts ready or says why
// not (false). -1 for a usage error.
int Convert(const std::vector<std::string> &args, const std::function<bool()> &systemFonts);

// Prints the usage and returns 2.
int Usage();

} // namespace qfftool
