// Shared by the fuzz targets: the readers take files, so each input is written to
// one scratch file per process first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qvfuzz {

// The process's scratch folder: $TMPDIR (the test gives each target its own).
inline const std::string &ScratchFolder() {
  static const std::string folder = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string templ = base + "/qvfuzz-XXXXXX";
    if (!mkdtemp(templ.data()))
      std::abort();
    return templ + "/";
  }();
  return folder;
}

// Writes the bytes to <scratch>/<name> and gives its path.
inline std::string WriteInput(const uint8_t *data, std::size_t size, const std::string &name) {
  std::string path = ScratchFolder() + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    std::abort();
  std::fclose(f);
  return path;
}

} // namespace qvfuzz
