#pragma once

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

} // namespace viewtest
