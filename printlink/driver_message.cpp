// Making, encoding and decoding the link record, with text cut on a UTF-8
// boundary.
#include "printlink/driver_message.h"

#include <algorithm>
#include <cstring>

namespace printlink {

std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes)
    return std::string(text);
  std::size_t cut = maxBytes;
  // Step back over continuation bytes so the cut falls before a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut));
}

TFaxDriverMessage MakeDriverMessage(std::uint8_t event, std::string_view text) {
  TFaxDriverMessage m;
  m.Event = event;
  std::string cut = CutUtf8(text, kMaxDriverText);
  m.Length = static_cast<std::uint8_t>(cut.size());
  std::memcpy(m.Text.data(), cut.data(), cut.size());
  return m;
}

std::array<std::uint8_t, kFaxDriverMessageSize> EncodeDriverMessage(const TFaxDriverMessage &m) {
  std::array<std::uint8_t, kFaxDriverMessageSize> bytes{};
  bytes[0] = m.Event;
  bytes[1] = m.Length;
  std::memcpy(bytes.data() + 2, m.Text.data(), kMaxDriverText);
  return bytes;
}

TFaxDriverMessage DecodeDriverMessage(const std::uint8_t *data, std::size_t count) {
  TFaxDriverMessage m;
  count = std::min(count, kFaxDriverMessageSize);
  if (count >= 1)
    m.Event = data[0];
  if (count >= 2) {
    std::size_t textBytes = count - 2;
    m.Length = static_cast<std::uint8_t>(std::min<std::size_t>(data[1], textBytes));
    std::memcpy(m.Text.data(), data + 2, textBytes);
  }
  return m;
}

} // namespace printlink
