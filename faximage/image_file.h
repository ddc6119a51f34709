// The read-only, buffered input file the image readers (TIFF, PCX, DCX, BMP)
// read through.
#pragma once

#include "faximage/fax_errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace faximage {

// A file opened read-only for the image readers, read through an 8192-byte
// buffer. Codes are 0 or negative; a read that finds the file ended gives ecDeviceReadError.
class TImageInFile {
public:
  static constexpr size_t kBufferSize = 8192;

  TImageInFile() = default;
  TImageInFile(const TImageInFile &) = delete;
  TImageInFile &operator=(const TImageInFile &) = delete;
  ~TImageInFile() { Close(); }

  int Open(const std::string &name);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Empties the buffer; the next read starts at position.
  int Seek(uint64_t position);
  uint64_t Position() const { return filePos_ - (count_ - pos_); }
  int ReadByte(uint8_t &b);
  int Read(void *dest, size_t count);
  // Reads up to count bytes without buffering; the count read or a negative code.
  long long ReadSome(void *dest, size_t count);

private:
  int Refill();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t filePos_ = 0;
  std::vector<uint8_t> buffer_;
  size_t count_ = 0;
  size_t pos_ = 0;
};

// Bytes past a row's last pixel are white; the mask keeps a last byte's pixels.
constexpr uint8_t LastByteMaskFor(uint32_t width) {
  return width % 8 == 0 ? 0xFF : uint8_t(0xFF << (8 - width % 8));
}

} // namespace faximage
