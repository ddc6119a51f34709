// Hand-made TIFF files for the reader tests.
#pragma once

#include <cstdint>
#include <vector>

namespace fxtest {

// A hand-made TIFF: header, one IFD at offset 8, then the data bytes. Entry
// values are written as the format stores them (SHORT in the first 16 bits).
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

class TiffBuilder {
public:
  explicit TiffBuilder(bool intel = true) : intel_(intel) {}
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    entries_.push_back({tag, type, count, value});
  }
  // Offset the data appended from now on will have, once the IFD is final
  // (all entries added).
  uint32_t DataOffset() const { return uint32_t(8 + 2 + 12 * entries_.size() + 4 + data_.size()); }
  void Append(const std::vector<uint8_t> &bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  void Append16(uint16_t v) { Put(data_, v, 2); }
  void Append32(uint32_t v) { Put(data_, v, 4); }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = {uint8_t(intel_ ? 'I' : 'M'), uint8_t(intel_ ? 'I' : 'M')};
    Put(out, 42, 2);
    Put(out, 8, 4);
    Put(out, uint32_t(entries_.size()), 2);
    for (const TiffEntry &e : entries_) {
      Put(out, e.tag, 2);
      Put(out, e.type, 2);
      Put(out, e.count, 4);
      if (e.type == 3 && e.count == 1) {
        Put(out, e.value, 2);
        Put(out, 0, 2);
      } else {
        Put(out, e.value, 4);
      }
    }
    Put(out, 0, 4);
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
  }

private:
  void Put(std::vector<uint8_t> &out, uint32_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i)
      out.push_back(uint8_t(v >> (8 * (intel_ ? i : bytes - 1 - i))));
  }
  bool intel_;
  std::vector<TiffEntry> entries_;
  std::vector<uint8_t> data_;
};

} // namespace fxtest
