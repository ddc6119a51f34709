// What the viewing window's tests share: marked test faxes, file lists and
// page comparisons through ImageMagick.
#pragma once

#include "faximage/fax_unpacker_component.h"

#include <filesystem>
#include <string>
#include <vector>

namespace viewtest {

// A fax of pages told apart by the column (firstMark + page index) of their black byte.
void WriteFax(const std::string &path, int firstMark, int pages);
// A tool's standard output.
std::string RunTool(const std::vector<std::string> &argv);
// The PDF files of folder in name order.
std::vector<std::filesystem::path> Pdfs(const std::string &folder);
// Files of the program folder whose names start with "Temp".
int TempFiles();
// Writes page of fax as the fax unpacker gives it in mode, as a PBM file; gives its path.
std::string UnpackedPbm(const std::string &fax, uint32_t page, const std::string &name,
                        faximage::TAutoScaleMode mode);
// ImageMagick's count of differing pixels between two pictures ("0" when equal).
std::string PixelsDiffering(const std::string &a, const std::string &b);

} // namespace viewtest
