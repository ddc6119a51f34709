// The tagged value encoding of the template files: one type byte, then the
// value's bytes, little-endian. Works over byte buffers; every read is checked
// against the bytes left.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace coverdesign {

// Type bytes.
enum TValueType : uint8_t {
  vaNull = 0,     // end of list
  vaList = 1,     // list begin
  vaInt8 = 2,     // 1-byte signed integer
  vaInt16 = 3,    // 2-byte signed integer
  vaInt32 = 4,    // 4-byte signed integer
  vaString = 6,   // 1-byte length, then the bytes
  vaFalse = 8,    // Boolean false
  vaTrue = 9,     // Boolean true
  vaLString = 12, // 4-byte length, then the bytes
};

// Appends values to a byte string: integers in their shortest form, strings
// as type 6 up to 255 bytes and type 12 beyond.
class TValueWriter {
public:
  void WriteListBegin() { out_ += char(vaList); }
  void WriteListEnd() { out_ += char(vaNull); }
  void WriteInteger(int32_t value);
  void WriteString(std::string_view bytes);
  void WriteBoolean(bool value) { out_ += char(value ? vaTrue : vaFalse); }

  const std::string &Bytes() const { return out_; }

private:
  std::string out_;
};

// Reads values from a byte buffer (not owned). A read that fails (wrong type
// byte, too few bytes left) returns false; where it stopped is unspecified.
class TValueReader {
public:
  explicit TValueReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ReadListBegin() { return ReadTag(vaList); }
  bool ReadListEnd() { return ReadTag(vaNull); }
  // Any of the three integer forms.
  bool ReadInteger(int32_t &value);
  // Either string form; the bytes as they stand.
  bool ReadString(std::string &bytes);
  // Consumes the type byte only: true for type 9, false for any other.
  bool ReadBoolean(bool &value);

  bool AtEnd() const { return pos_ >= bytes_.size(); }
  size_t Position() const { return pos_; }

private:
  bool ReadTag(uint8_t expected);
  bool Take(size_t count, const uint8_t *&data);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

} // namespace coverdesign
