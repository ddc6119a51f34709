// Making, encoding and decoding the link record, with text cut on a UTF-8
// boundary.
#include "printlink/driver_message.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace printlink {

// For "aé" (bytes 61 C3 A9) cut to 2 bytes, byte 2 is a continuation byte, so the cut steps back
// to 1 and gives "a".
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
  // Length fits one byte because the cut text is at most 255 bytes. Text starts zeroed, so the
  // bytes past the text stay zero.
  m.Length = static_cast<std::uint8_t>(cut.size());
  std::memcpy(m.Text.data(), cut.data(), cut.size());
  return m;
}

std::array<std::uint8_t, kFaxDriverMessageSize> EncodeDriverMessage(const TFaxDriverMessage &m) {
  std::array<std::uint8_t, kFaxDriverMessageSize> bytes{};
  bytes[0] = m.Event;
  bytes[1] = m.Length;
  // Copies all 255 Text bytes whatever Length says, so every record on the wire is exactly 257
  // bytes.
  std::memcpy(bytes.data() + 2, m.Text.data(), kMaxDriverText);
  return bytes;
}

TFaxDriverMessage DecodeDriverMessage(const std::uint8_t *data, std::size_t count) {
  TFaxDriverMessage m;
  count = std::min(count, kFaxDriverMessageSize);
  if (count >= 1)
    m.Event = data[0];
  if (count >= 2) {
    // Capping count at 257 keeps textBytes within the 255-byte Text. A Length byte larger than
    // what arrived is cut down: a 10-byte record claiming 200 decodes with Length 8.
    std::size_t textBytes = count - 2;
    m.Length = static_cast<std::uint8_t>(std::min<std::size_t>(data[1], textBytes));
    std::memcpy(m.Text.data(), data + 2, textBytes);
  }
  return m;
}

bool IsJobKey(std::string_view key) {
  if (key.empty() || key.size() > 100 || key[0] == '.')
    return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '_' ||
           c == '-';
  });
}

std::string EncodeDocTicket(const TDocTicket &ticket) {
  // A letter-size standard ticket with key "k1" becomes "LETTER STANDARD NEW k1".
  std::string text = std::string(ticket.Letter ? "LETTER" : "A4") +
                     (ticket.Fine ? " FINE" : " STANDARD") + (ticket.Retry ? " RETRY" : " NEW");
  if (!ticket.JobKey.empty())
    text += " " + ticket.JobKey;
  return text;
}

std::optional<TDocTicket> DecodeDocTicket(std::string_view text) {
  std::vector<std::string_view> words;
  // Splits on every single space, so doubled, leading or trailing spaces make empty words that
  // fail the checks below. An empty text yields one empty word and is refused.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t space = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, space - at));
    at = space + 1;
  }
  if (words.size() < 3 || words.size() > 4)
    return std::nullopt;
  TDocTicket ticket;
  if (words[0] != "A4" && words[0] != "LETTER")
    return std::nullopt;
  ticket.Letter = words[0] == "LETTER";
  if (words[1] != "FINE" && words[1] != "STANDARD")
    return std::nullopt;
  ticket.Fine = words[1] == "FINE";
  if (words[2] != "NEW" && words[2] != "RETRY")
    return std::nullopt;
  ticket.Retry = words[2] == "RETRY";
  if (words.size() == 4) {
    if (!IsJobKey(words[3]))
      return std::nullopt;
    ticket.JobKey = std::string(words[3]);
  }
  return ticket;
}

} // namespace printlink
