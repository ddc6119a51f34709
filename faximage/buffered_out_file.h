// The buffered output file the converter and exports write through; a
// failed write removes the file so no half-written fax is left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace faximage {

// A dense fax page codes to over 100 KB: a write per 32 KB of it, not per 4 KB.
constexpr int outBufferSize = 32768;

// Output file with a 32 KB buffer. Any failing write, flush or seek closes
// and deletes the file, frees the record (the pointer becomes null) and returns
// the negated I/O code, so no partial file is ever left behind.
struct TBufferedOutFile {
  uint16_t BufCount = 0;
  std::array<uint8_t, outBufferSize> Buffer{};
  int Fd = -1;
  std::string Name;
  dev_t Device = 0;
  ino_t Inode = 0;
};

using OutFilePtr = std::unique_ptr<TBufferedOutFile>;

int CreateOutFile(OutFilePtr &f, const std::string &name);
int WriteOutFile(OutFilePtr &f, const void *data, size_t count);
int SeekOutFile(OutFilePtr &f, uint64_t position);
// File position plus buffered bytes; 0 for a null file.
uint64_t OutFilePos(const OutFilePtr &f);
int FlushOutFile(OutFilePtr &f);
int CloseOutFile(OutFilePtr &f);
void DiscardOutFile(OutFilePtr &f);

} // namespace faximage
