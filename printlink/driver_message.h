// The 257-byte record of the printer-driver link, both directions, and its
// coding: event byte, length byte, up to 255 bytes of UTF-8 text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace printlink {

enum TFaxDriverEvent : std::uint8_t {
  fdeNone = 0,       // ignored: nothing is answered
  fdeDocStart = 1,   // backend to controller: Text is the document name; the printed
                     // document (PDF, PostScript or TIFF) comes with it as a read-only
                     // descriptor, and fdeDocOptions follows
  fdeDocEnd = 2,     // not sent: the backend's document is complete when it is offered
  fdeFileName = 3,   // controller to backend, answering fdeDocStart: the document is
                     // taken (Text empty; the controller names the file itself)
  fdeRefused = 4,    // controller to backend, answering fdeDocStart: not taken; Text
                     // is the reason, shown in the job's status
  fdeDocOptions = 5, // backend to controller, right after fdeDocStart: the job's
                     // TDocTicket in its one fixed form ("A4 FINE NEW urn:uuid:...")
};

inline constexpr std::size_t kFaxDriverMessageSize = 257;
inline constexpr std::size_t kMaxDriverText = 255;

struct TFaxDriverMessage {
  std::uint8_t Event = fdeNone;            // a TFaxDriverEvent code
  std::uint8_t Length = 0;                 // bytes of Text that count, 0 to 255
  std::array<char, kMaxDriverText> Text{}; // bytes past Length carry no meaning

  std::string TextString() const { return std::string(Text.data(), Length); }
};
static_assert(sizeof(TFaxDriverMessage) == kFaxDriverMessageSize);

// text cut to at most maxBytes bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// A record with the event and text (cut to 255 bytes on a character
// boundary); the bytes after the text are zero.
TFaxDriverMessage MakeDriverMessage(std::uint8_t event, std::string_view text);

// The record's 257 bytes as sent.
std::array<std::uint8_t, kFaxDriverMessageSize> EncodeDriverMessage(const TFaxDriverMessage &m);

// What the backend read from the job's options and the queue's PPD, and which
// job it is; the link carries it once, in one fixed form, so only the backend
// ever parses a job's options.
struct TDocTicket {
  bool Letter = false; // else A4
  bool Fine = true;    // 204x196 dpi, else 204x98
  // An earlier offer of this job was left unanswered: its controller may
  // have taken it already.
  bool Retry = false;
  std::string JobKey; // the job's job-uuid; empty when it has none
};

// A job key the ticket carries: at most 100 of [A-Za-z0-9:._-], no leading
// '.', so it also names a file.
bool IsJobKey(std::string_view key);

// "<A4|LETTER> <FINE|STANDARD> <NEW|RETRY>", then " <key>" when there is one.
std::string EncodeDocTicket(const TDocTicket &ticket);
// The ticket of exactly that form; nothing for any other text.
std::optional<TDocTicket> DecodeDocTicket(std::string_view text);

// The record from the bytes received (count of them): unreceived bytes read as
// zero and Length is clamped to the text bytes that arrived, so a short
// record never lends meaning to stale memory.
TFaxDriverMessage DecodeDriverMessage(const std::uint8_t *data, std::size_t count);

} // namespace printlink
