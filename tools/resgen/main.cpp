// qv_resgen: turns the files under resources/ into C++ sources at build time.
//   qv_resgen table <in.tsv> <name> <out.cpp>   string table in STR0 layout
//   qv_resgen file <in> <name> <out.cpp>        any file, bytes as they are
//   qv_resgen index <out.cpp> <name>...         sorted index of all resources
// Output is written to a temporary file and renamed, so a refused input never
// leaves a half-written source behind.

#include "tools/resgen/str0_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw resgen::Error(path + ": cannot read the file");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string &path, const std::string &content) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
      throw resgen::Error(path + ": cannot write the file");
  }
  std::filesystem::rename(tmp, path);
}

int Usage() {
  std::cerr << "usage: qv_resgen table <in.tsv> <name> <out.cpp>\n"
               "       qv_resgen file <in> <name> <out.cpp>\n"
               "       qv_resgen index <out.cpp> <name>...\n";
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return Usage();
  std::string mode = argv[1];
  try {
    if ((mode == "table" || mode == "file") && argc == 5) {
      std::string content = ReadFile(argv[2]);
      auto bytes = std::as_bytes(std::span(content.data(), content.size()));
      std::vector<std::byte> table;
      if (mode == "table") {
        auto rows = resgen::ParseStringTsv(content, argv[2]);
        table = resgen::WriteStr0(rows);
        bytes = table;
      }
      WriteFile(argv[4], resgen::ResourceSource(argv[3], bytes));
      return 0;
    }
    if (mode == "index") {
      WriteFile(argv[2], resgen::IndexSource(std::vector<std::string>(argv + 3, argv + argc)));
      return 0;
    }
  } catch (const std::exception &e) {
    std::cerr << "qv_resgen: error: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
