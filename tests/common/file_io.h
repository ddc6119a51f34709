// Whole files in and out for tests: fixtures, golden files and the files the
// code under test wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace qvtest {

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates path, or truncates it, and writes content.
inline void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace qvtest
