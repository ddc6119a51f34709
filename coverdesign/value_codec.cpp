// The tagged value writer and the reader that checks every length against
// the bytes left.
#include "coverdesign/value_codec.h"

namespace coverdesign {
namespace {

// Low byte first: 0x1234 written with 2 bytes gives 0x34, then 0x12.
void AppendLittleEndian(std::string &out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += char((value >> (8 * i)) & 0xFF);
}

// The inverse of AppendLittleEndian: byte i supplies bits 8*i and up.
uint32_t LittleEndian(const uint8_t *data, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= uint32_t(data[i]) << (8 * i);
  return value;
}

} // namespace

// Picks the shortest form. -100 gives vaInt8, 0x9C; 300 gives vaInt16, 0x2C 0x01; 40000 needs
// vaInt32.
void TValueWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    out_ += char(vaInt8);
    AppendLittleEndian(out_, uint32_t(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    out_ += char(vaInt16);
    AppendLittleEndian(out_, uint32_t(value), 2);
  } else {
    out_ += char(vaInt32);
    AppendLittleEndian(out_, uint32_t(value), 4);
  }
}

// Exactly 255 bytes still fits the 1-byte length; 256 switches to the 4-byte form.
void TValueWriter::WriteString(std::string_view bytes) {
  if (bytes.size() <= 255) {
    out_ += char(vaString);
    AppendLittleEndian(out_, uint32_t(bytes.size()), 1);
  } else {
    out_ += char(vaLString);
    AppendLittleEndian(out_, uint32_t(bytes.size()), 4);
  }
  out_.append(bytes);
}

// Comparing count with the bytes left, rather than adding it to pos_, keeps a huge count from
// wrapping around; on failure pos_ does not move.
bool TValueReader::Take(size_t count, const uint8_t *&data) {
  if (count > bytes_.size() - pos_)
    return false;
  data = bytes_.data() + pos_;
  pos_ += count;
  return true;
}

bool TValueReader::ReadTag(uint8_t expected) {
  const uint8_t *tag = nullptr;
  return Take(1, tag) && *tag == expected;
}

bool TValueReader::ReadInteger(int32_t &value) {
  const uint8_t *tag = nullptr;
  const uint8_t *data = nullptr;
  if (!Take(1, tag))
    return false;
  switch (*tag) {
  case vaInt8:
    if (!Take(1, data))
      return false;
    // The casts through int8_t and int16_t restore the sign: 0xFF 0xFF as vaInt16 reads -1, and
    // 0x2C 0x01 reads 300.
    value = int8_t(data[0]);
    return true;
  case vaInt16:
    if (!Take(2, data))
      return false;
    value = int16_t(LittleEndian(data, 2));
    return true;
  case vaInt32:
    if (!Take(4, data))
      return false;
    value = int32_t(LittleEndian(data, 4));
    return true;
  default:
    return false;
  }
}

// The tag picks a 1-byte or a 4-byte length, and then exactly that many bytes are copied.
bool TValueReader::ReadString(std::string &bytes) {
  const uint8_t *tag = nullptr;
  const uint8_t *data = nullptr;
  if (!Take(1, tag))
    return false;
  size_t length = 0;
  if (*tag == vaString) {
    if (!Take(1, data))
      return false;
    length = data[0];
  } else if (*tag == vaLString) {
    if (!Take(4, data))
      return false;
    length = LittleEndian(data, 4);
  } else {
    return false;
  }
  // A length past the end fails here, before anything is allocated.
  if (!Take(length, data))
    return false;
  bytes.assign(reinterpret_cast<const char *>(data), length);
  return true;
}

bool TValueReader::ReadBoolean(bool &value) {
  const uint8_t *tag = nullptr;
  if (!Take(1, tag))
    return false;
  value = *tag == vaTrue;
  return true;
}

} // namespace coverdesign
