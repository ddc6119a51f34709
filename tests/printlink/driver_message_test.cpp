// The link record's layout, its text cuts and the reader's length clamp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "printlink/driver_message.h"

namespace printlink {
namespace {

// A record is event byte, length byte, then 255 text bytes, 257 in all. "My doc" sets event 1 and
// length 6, fills bytes 2 to 7, and leaves bytes 8 to 256 zero.
TEST(DriverMessage, DocStartRecordIsEventLengthTextThenZeros) {
  auto bytes = EncodeDriverMessage(MakeDriverMessage(fdeDocStart, "My doc"));
  ASSERT_EQ(bytes.size(), 257u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data() + 2), 6), "My doc");
  for (std::size_t i = 8; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(DriverMessage, TextIsCutToWhatTheRecordHoldsOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t length;
  } cases[] = {
      {"/" + std::string(299, 'a'), 255},
      {"/" + std::string(254, 'b'), 255},
      {std::string(252, 'c') + "Zo\xC3\xAB", 254},   // the 2-byte 'ë' would end at byte 256
      {std::string(252, 'd') + "\xE2\x80\xA6", 255}, // '…' fits exactly
      {"", 0},
  };
  for (const Case &c : cases) {
    TFaxDriverMessage m = MakeDriverMessage(fdeFileName, c.text);
    EXPECT_EQ(m.Length, c.length) << c.text.size();
    EXPECT_EQ(m.TextString(), c.text.substr(0, c.length));
  }
}

TEST(DriverMessage, ReaderClampsLengthToTheBytesReceived) {
  // The declared length is 200, but no text byte arrived, so the length becomes 0.
  std::uint8_t shortRecord[2] = {fdeDocStart, 200};
  TFaxDriverMessage m = DecodeDriverMessage(shortRecord, 2);
  EXPECT_EQ(m.Event, fdeDocStart);
  EXPECT_EQ(m.Length, 0);
  EXPECT_EQ(m.TextString(), "");

  // A declared length of 40 with only five text bytes received keeps just "abcde".
  std::uint8_t partial[7] = {fdeDocStart, 40, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(DecodeDriverMessage(partial, 7).TextString(), "abcde");

  auto full = EncodeDriverMessage(MakeDriverMessage(fdeDocEnd, "/x/FAX00001.QFF"));
  TFaxDriverMessage back = DecodeDriverMessage(full.data(), full.size());
  EXPECT_EQ(back.Event, fdeDocEnd);
  EXPECT_EQ(back.TextString(), "/x/FAX00001.QFF");
  // Nothing received decodes as no event rather than failing.
  EXPECT_EQ(DecodeDriverMessage(nullptr, 0).Event, fdeNone);
}

} // namespace
} // namespace printlink
