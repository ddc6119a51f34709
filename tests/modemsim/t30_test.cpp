// Frame bytes, check sequence, DLE transparency and the DIS/DCS information
// fields of the simulated line.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/qvmodemsim/pages.h"
#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {
namespace {

// The same CRC written the other way round: MSB-first register over
// bit-reversed bytes, result reversed and complemented.
uint16_t ReferenceFcs(const std::string &bytes) {
  // Runs the CRC on a shift register that moves left with polynomial 0x1021, feeding each byte
  // bit-reversed into the high half. The register is then mirrored and complemented. Matching
  // Fcs16 this way checks Fcs16's bit order against a form that works the other way round.
  uint16_t crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= static_cast<uint16_t>(ReverseBits(c) << 8);
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  // Bit i of the register becomes bit 15-i of r.
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (crc & (1u << i))
      r |= static_cast<uint16_t>(0x8000u >> i);
  return static_cast<uint16_t>(~r);
}

// Covers frames with and without a final-frame marking, an empty information field and a 20-byte
// identifier. Each frame must agree with the reference. With its FCS appended, each must pass
// FcsOk, and must fail once a single bit is flipped.
TEST(Fcs, MatchesTheCatalogueValueAndAnIndependentForm) {
  EXPECT_EQ(Fcs16("123456789"), 0x906E); // CRC-16/X-25 check value
  for (const std::string &frame : {MakeFrame(fcfDis, std::string("\x00\x6E\x74", 3), true),
                                   MakeFrame(fcfCsi | 0, IdFif("+1 555 0100"), false),
                                   MakeFrame(fcfMcf, "", true), MakeFrame(fcfDcn | 1, "", true)}) {
    EXPECT_EQ(Fcs16(frame), ReferenceFcs(frame)) << Hex(frame);
    std::string sent = WithFcs(frame);
    EXPECT_TRUE(FcsOk(sent));
    // The modulo keeps the index inside even a frame shorter than four bytes.
    sent[3 % sent.size()] ^= 0x01;
    EXPECT_FALSE(FcsOk(sent));
  }
}

// The data holds three DLEs (at bytes 0, 3 and 4), so doubling gives 6+3=9 bytes. The reader is
// then fed one byte at a time until it reports the end.
TEST(Dle, DoublingAndReadingBack) {
  std::string data("\x10\x03\x00\x10\x10\xFF", 6);
  std::string doubled = DleDouble(data);
  EXPECT_EQ(doubled, std::string("\x10\x10\x03\x00\x10\x10\x10\x10\xFF", 9));
  DleReader reader;
  std::string back;
  std::string stream = doubled + "\x10\x03" + "AT";
  size_t used = 0;
  bool ended = false;
  while (used < stream.size() && !ended)
    ended = reader.Take(static_cast<uint8_t>(stream[used++]), back);
  EXPECT_TRUE(ended);
  EXPECT_EQ(reader.Code(), kEtx);
  EXPECT_EQ(back, data);
  EXPECT_EQ(stream.substr(used), "AT"); // what follows the end stays for the command parser
}

// DLE SUB stands for two DLEs and does not end the data. DLE followed by ',', ';' or '.' ends it
// with that code and adds nothing to the data.
TEST(Dle, SubStandsForTwoDlesAndOtherCodesEndData) {
  struct Case {
    std::string in;
    std::string data;
    int code; // -1: not ended
  } cases[] = {
      {std::string("a\x10\x1A"
                   "b",
                   4),
       std::string("a\x10\x10"
                   "b",
                   4),
       -1},
      {std::string("x\x10,", 3), "x", ','},
      {std::string("x\x10;", 3), "x", ';'},
      {std::string("x\x10.", 3), "x", '.'},
  };
  for (const auto &c : cases) {
    DleReader r;
    std::string out;
    bool ended = false;
    for (char ch : c.in)
      ended = r.Take(static_cast<uint8_t>(ch), out) || ended;
    EXPECT_EQ(out, c.data) << Hex(c.in);
    EXPECT_EQ(ended ? r.Code() : -1, c.code) << Hex(c.in);
  }
}

// The identifier is reversed and padded with blanks to 20 bytes. Reading back strips the blanks
// whichever side they stand on.
TEST(Fif, IdentifierIsReversedAndPadded) {
  EXPECT_EQ(IdFif("12345"), "54321" + std::string(15, ' '));
  EXPECT_EQ(IdFif(""), std::string(20, ' '));
  EXPECT_EQ(IdFromFif(IdFif("+1 555 0100")), "+1 555 0100");
  // The order the engine writes (blanks first) reads back the same.
  EXPECT_EQ(IdFromFif(std::string(15, ' ') + "54321"), "12345");
}

// Only bits 2 to 5 of the second byte (mask 0x3C) are compared. v17 starts as the opposite of the
// case so ParamsFromDcs must write it. It comes back true only when bit 0x20 is set: br 3 with
// V.17 gives 0x24, which has it, while br 3 without V.17 gives 0x04, which does not.
TEST(Fif, DcsRateBitsFollowT30) {
  struct Case {
    int br;
    bool v17;
    uint8_t bits;
  } cases[] = {{5, true, 0x20},  {4, true, 0x28}, {3, false, 0x04}, {3, true, 0x24},
               {2, false, 0x0C}, {2, true, 0x2C}, {1, false, 0x08}, {0, false, 0x00}};
  for (const auto &c : cases) {
    T30Params p;
    p.br = c.br;
    std::string fif = DcsFif(p, c.v17);
    EXPECT_EQ(static_cast<uint8_t>(fif[1]) & 0x3C, c.bits) << c.br;
    bool v17 = !c.v17;
    EXPECT_EQ(ParamsFromDcs(fif, &v17).br, c.br);
    EXPECT_EQ(v17, c.v17 && (c.bits & 0x20) != 0);
  }
}

// OR-ing 0x02 sets a bit outside the rate bits, which must not change br. For example, 0x0C and
// 0x04 both read as 3, and 0x08 and 0x00 both read as 1. The Negotiate case gives vr min(1,0)=0
// and br min(3,5)=3, while st comes out as the remote's 5.
TEST(Fif, DisOffersAndSessionTakesTheLowerOfBothEnds) {
  struct Case {
    uint8_t b2;
    int br;
  } cases[] = {{0x2C, 5}, {0x0C, 3}, {0x04, 3}, {0x08, 1}, {0x00, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(ParamsFromDis(std::string{'\0', static_cast<char>(c.b2 | 0x02), '\0'}).br, c.br)
        << int(c.b2);
  T30Params caps{1, 5, 1, 2, 0, 0, 0, 3};
  T30Params back = ParamsFromDis(DisFif(caps));
  EXPECT_EQ(back.Text(), "1,5,1,2,0,0,0,3");
  T30Params wanted{1, 3, 0, 2, 0, 0, 0, 0};
  T30Params remote{0, 5, 1, 2, 0, 0, 0, 5};
  EXPECT_EQ(Negotiate(wanted, remote).Text(), "0,3,0,2,0,0,0,5");
}

// An empty field leaves its value as it was. ",5" keeps vr 1 from the earlier parse and sets br 5,
// which is 14400 bps.
TEST(Params, ParseTakesClass2ReportsAndRefusesGarbage) {
  T30Params p;
  EXPECT_TRUE(p.Parse("1,3,0,2,0,0,0,3"));
  EXPECT_EQ(p.Bps(), 9600);
  EXPECT_EQ(p.st, 3);
  EXPECT_TRUE(p.Parse(",5"));
  EXPECT_EQ(p.Bps(), 14400);
  EXPECT_EQ(p.vr, 1);
  EXPECT_FALSE(p.Parse("1,x"));
}

TEST(Lines, CountsCodedLinesBeforeTheRtc) {
  // Two all-white 1728 lines (EOL, make-up 1728, terminating 0) and RTC, LSB first.
  std::string page =
      std::string("\x00\x80\xB2\x59\x01\x00", 6) + std::string("\x00\x80\xB2\x59\x01\x00", 6);
  // Each EOL is the first two bytes of the three-byte literal, so six of them follow the two lines
  // back to back.
  for (int i = 0; i < 6; ++i)
    page += std::string("\x00\x08\x80", 3).substr(0, 2); // EOLs back to back
  EXPECT_EQ(CountLines(page), 2);
}

// The far end judges a page by the width its rows decode to.
TEST(Lines, RowWidthsAreDecodedFromTheRuns) {
  // The first case closes its second row with nine zero bytes and a 1 bit and expects two rows.
  // The noise case has no such ending after its two blank lines and expects one.
  const std::string blank("\x00\x80\xB2\x59\x01\x00", 6); // EOL, white 1728 + 0
  const std::string narrow = BuiltInPages(1728)[0].data, wide = BuiltInPages(2048)[1].data;
  struct Case {
    const char *name;
    std::string data;
    std::vector<int> widths;
  } cases[] = {
      {"two blank lines, then RTC", blank + blank + std::string(9, '\0') + "\x01",
       std::vector<int>(2, 1728)},
      {"a 1728-pixel page", narrow, std::vector<int>(240, 1728)},
      {"a 2048-pixel page", wide, std::vector<int>(240, 2048)},
      {"noise before the first EOL is no row", "\xFF\x37" + blank + blank, {1728}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RowWidths(c.data), c.widths) << c.name;
  // Both pages run together keep their own widths: 240 rows of each.
  std::vector<int> both = RowWidths(narrow + wide);
  EXPECT_EQ(std::count(both.begin(), both.end(), 2048), 240);
  EXPECT_EQ(std::count(both.begin(), both.end(), 1728), 240);
}

} // namespace
} // namespace qvmodemsim
