// Scaling of 1-bit page images by rational factors, for the viewer, the
// printer and the page exports.
#pragma once

#include <cstdint>
#include <memory>

namespace faximage {

struct MonoImage;

// Scales rows of srcWidth pixels across by mult / div with the rule of
// ScaleRaster, one row at a time; built once for a run of rows of one width.
class TRowScaler {
public:
  TRowScaler(uint32_t srcWidth, uint32_t mult, uint32_t div);
  ~TRowScaler();
  TRowScaler(const TRowScaler &) = delete;
  TRowScaler &operator=(const TRowScaler &) = delete;

  // Scales the row at source, whose pixels past srcWidth it masks off in place
  // (it needs eight bytes of room past the row), into dest: every byte of the
  // srcWidth * mult / div pixels written.
  void Row(uint8_t *source, uint8_t *dest);

private:
  struct Impl;
  uint32_t width_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Scales a 1-bit raster (1 = black): enlarging repeats pixels, shrinking keeps a
// pixel black when any source pixel it covers is black. A zero factor counts as 1.
int ScaleRaster(const uint8_t *src, uint32_t srcStride, uint32_t srcWidth, uint32_t srcRows,
                uint32_t horizMult, uint32_t horizDiv, uint32_t vertMult, uint32_t vertDiv,
                MonoImage &dest);

} // namespace faximage
