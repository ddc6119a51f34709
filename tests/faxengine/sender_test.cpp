// The sender record and its page source: QFF and text documents and covers,
// line padding, the lead-in, and truncated pages.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "faxengine/fax_sender.h"
#include "faximage/qff_format.h"
#include "platform/byte_order.h"
#include "runtime/error_codes.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/send_bench.h"

namespace {

using faxengine::TFaxSenderData;
using faxtest::QffBytes;
using faxtest::TPage;

// Tests the fax sender through TSenderBench, which makes a sender on a TEngineBench port and reads
// back the bytes its device received. QFF documents are built with QffBytes and written to scratch
// files by WriteQff, and Line gives the length-prefixed records that pfLineRecords pages hold. The
// tests call the sender in the order it needs: OpenQffFile, then SeekQffPage and
// ReadCurrentPageHeader before lines are read or sent, and MakeTextConverter before the lead-in, a
// text cover or PageEnd. Output is checked byte for byte, or decoded by the fax2tiff and tiffinfo
// tools through CleanPageRows. kBlank and kWideBlank are the six-byte lines the sender writes for
// each blank row at 1728 and 2048 pixels.
const std::string kBlank("\x00\x80\xB2\x59\x01\x00", 6);
// Both blank lines are six bytes long, so the lead-in's eight blank rows take 48 bytes at either
// width, which the lead-in test relies on.
const std::string kWideBlank("\x00\x80\x80\xCC\x0A\x00", 6);

// Builds one stored line record: a two-byte little-endian length, then the bytes. For example,
// "ab" becomes 02 00 'a' 'b'. The length is cast to 16 bits, so the tests keep lines under 65536
// bytes.
std::string Line(const std::string &bytes) {
  char length[2];
  platform::PutLE16(length, static_cast<std::uint16_t>(bytes.size()));
  return std::string(length, 2) + bytes;
}

using qvtest::ReadFile;
using qvtest::WriteFile;

// Returns the path so that a test can put it in FaxFile or CoverFile and open it. A later call
// with the same name replaces the file.
std::string WriteQff(const std::string &name, const std::vector<TPage> &pages) {
  std::string path = qvtest::ScratchDir() + name;
  WriteFile(path, QffBytes(pages));
  return path;
}

// A sender on the bench's port.
struct TSenderBench {
  // A nonzero result from NewFaxSender fails the test, but the bench is still built, and the
  // destructor frees whatever fax holds.
  TSenderBench() { EXPECT_EQ(faxengine::NewFaxSender(fax, "QV TEST", bench.port.get(), 0), 0); }
  ~TSenderBench() { faxengine::FreeFaxSender(fax); }
  // Returns every byte the device has received since the bench was made or its events were last
  // cleared, not only the latest write.
  std::string Written() {
    bench.clock.SleepMs(0); // the output thread hands everything over
    return bench.device->Written();
  }
  faxtest::TEngineBench bench;
  // Stays nullptr until NewFaxSender fills it in the constructor.
  TFaxSenderData *fax = nullptr;
};

// Checks the defaults of a new sender, and checks that the text and font setters write into the
// Modem record.
TEST(FaxSender, NewRecordHasTheDefaults) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  EXPECT_TRUE(f.SafeMode);
  EXPECT_EQ(f.MaxSendCount, 50);
  EXPECT_EQ(f.BufferMinimum, 1000);
  EXPECT_EQ(f.PageRetries, 0);
  EXPECT_EQ(f.MaxPageRetries, 2);
  EXPECT_TRUE(f.SkipPageRenegotiation);
  EXPECT_EQ(f.State, 0);
  EXPECT_TRUE(f.HeaderLine.empty());
  EXPECT_FALSE(f.CoverReaderActive);
  EXPECT_FALSE(f.TextConverter);
  ASSERT_NE(f.Session, nullptr);
  ASSERT_NE(f.Modem, nullptr);
  EXPECT_TRUE(f.Session->Sending);
  EXPECT_EQ(f.Session->StationID, "QV TEST");
  EXPECT_EQ(f.Session->Dispatcher, b.bench.port.get());

  faxengine::SetEnhancedText(f, true);
  EXPECT_TRUE(f.Modem->EnhText);
  faximage::FontSpec font;
  font.Family = "DejaVu Sans";
  font.PointSize = 14;
  font.Bold = true;
  faxengine::SetHeaderFont(f, font);
  EXPECT_EQ(f.Modem->HeaderFont, font);
  // font is changed only after SetHeaderFont. The last check therefore expects the header font to
  // have kept its own copy without Italic.
  font.Italic = true;
  faxengine::SetTextFont(f, font);
  EXPECT_EQ(f.Modem->TextFont, font);
  EXPECT_NE(f.Modem->HeaderFont, font);
}

TEST(FaxSender, BadStationIdFreesWhatWasMade) {
  // fax starts as a non-null value, so the test can see that a failed NewFaxSender sets it back to
  // nullptr.
  TFaxSenderData *fax = reinterpret_cast<TFaxSenderData *>(1);
  // A station ID holding double quotes is rejected with ecBadArgument.
  EXPECT_EQ(faxengine::NewFaxSender(fax, "BAD \"ID\"", nullptr, 0), runtime::errc::ecBadArgument);
  EXPECT_EQ(fax, nullptr);
}

TEST(FaxSender, OpeningQffFiles) {
  const std::string dir = qvtest::ScratchDir();
  std::string good = QffBytes({{0, "abc"}});
  WriteFile(dir + "doc.QFF", good);
  WriteFile(dir + "plain.dat", good);
  std::string wrongEof = good;
  // Changing this one header byte makes OpenQffFile refuse the file as not QFF, even though the
  // data after it is good.
  wrongEof[5] = 0x1B;
  WriteFile(dir + "eof.QFF", wrongEof);
  // The first 40 bytes are too few for the header and the page, so reading runs past the end.
  WriteFile(dir + "short.QFF", good.substr(0, 40));
  // afile is a regular file, so the case "afile/doc.QFF" passes through a file where a folder
  // should be, and OpenQffFile returns -3.
  WriteFile(dir + "afile", "x");
  std::filesystem::create_directories(dir + "x.QFF.d");
  WriteFile(dir + "x.QFF.d/doc.QFF", good);

  // The name without an extension gets ".QFF" added (doc becomes doc.QFF). A name that already has
  // an extension, such as plain.dat, is opened as given. OpenFileName is set even when the open
  // fails, except for the empty name, which stays empty.
  struct Case {
    std::string name;
    int rc;
    std::string opened; // OpenFileName
  } cases[] = {
      {dir + "doc", 0, dir + "doc.QFF"},
      {dir + "doc.QFF", 0, dir + "doc.QFF"},
      {dir + "plain.dat", 0, dir + "plain.dat"},
      // A dot in a folder name is no extension.
      {dir + "x.QFF.d/doc", 0, dir + "x.QFF.d/doc.QFF"},
      {dir + "eof", runtime::errc::ecNotQffFile, dir + "eof.QFF"},
      {dir + "short", runtime::errc::ecReadPastEof, dir + "short.QFF"},
      {dir + "missing", runtime::errc::ecFileNotFound, dir + "missing.QFF"},
      {dir + "afile/doc.QFF", -3, dir + "afile/doc.QFF"}, // a path through a file
      {"", runtime::errc::ecFileNotFound, ""},
  };
  // One sender serves every case. After a successful open, the next failing case must therefore
  // leave FaxFileVar null again.
  TSenderBench b;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faxengine::OpenQffFile(*b.fax, c.name), c.rc);
    EXPECT_EQ(b.fax->OpenFileName, c.opened);
    EXPECT_EQ(b.fax->Modem->FaxFileVar != nullptr, c.rc == 0);
    if (c.rc == 0) {
      EXPECT_EQ(b.fax->Modem->QffHeader.PageCount, 1);
      // A successful open gives a read-only stream with close-on-exec set on its descriptor.
      int fd = fileno(b.fax->Modem->FaxFileVar);
      EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    }
  }
}

// Pages are numbered from 1 to PageCount. For this three-page file, pages 0 and 4 both fail with
// ecReadPastEof.
TEST(FaxSender, SeekingPagesAndMovingThroughTheDocument) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  f.Session->FaxFile = WriteQff("three.QFF", {{faximage::pfLineRecords, Line("p1")},
                                              {faximage::pfHighRes, "page two"},
                                              {faximage::pfHighRes, "3"}});
  ASSERT_EQ(faxengine::OpenQffFile(f, f.Session->FaxFile), 0);
  EXPECT_EQ(faxengine::SeekQffPage(f, 0), runtime::errc::ecReadPastEof);
  EXPECT_EQ(faxengine::SeekQffPage(f, 4), runtime::errc::ecReadPastEof);

  // CurrentPage is set to match the page sought, because NextPage counts on from it (1 to 2 to 3
  // below).
  f.Session->CurrentPage = 1;
  ASSERT_EQ(faxengine::SeekQffPage(f, 1), 0);
  ASSERT_EQ(faxengine::ReadCurrentPageHeader(f), 0);
  // A pfLineRecords page sets LengthWords. Its resolution character is '0', and a pfHighRes page
  // gives '1'.
  EXPECT_TRUE(f.Modem->LengthWords);
  EXPECT_EQ(f.Modem->ResChar, '0');
  EXPECT_FALSE(faxengine::ResolutionChanged(f)); // no page before
  EXPECT_TRUE(faxengine::MorePages(f));
  EXPECT_TRUE(f.Modem->MorePages);

  // A leftover byte count of 77 shows that NextPage sets PageBytes back to 0 for the new page.
  f.Session->PageBytes = 77;
  ASSERT_EQ(faxengine::NextPage(f), 0);
  EXPECT_EQ(f.Session->CurrentPage, 2);
  EXPECT_EQ(f.Session->PageBytes, 0);
  // DataLength is 8, the length of "page two". The reads that follow show the stream is left at
  // the start of that data.
  EXPECT_EQ(f.Modem->PageHeader.DataLength, 8u);
  EXPECT_FALSE(f.Modem->LengthWords);
  EXPECT_EQ(f.Modem->ResChar, '1');
  EXPECT_TRUE(faxengine::ResolutionChanged(f));
  char data[8];
  ASSERT_EQ(std::fread(data, 1, 8, f.Modem->FaxFileVar), 8u);
  EXPECT_EQ(std::string(data, 8), "page two");

  ASSERT_EQ(faxengine::NextPage(f), 0);
  EXPECT_EQ(f.Session->CurrentPage, 3);
  EXPECT_FALSE(faxengine::ResolutionChanged(f)); // fine after fine
  EXPECT_FALSE(faxengine::MorePages(f));
  // Calling NextPage on the last page fails with ecReadPastEof rather than wrapping around.
  EXPECT_EQ(faxengine::NextPage(f), runtime::errc::ecReadPastEof);
}

// Only the cover file's own extension decides, in any letter case. ".QFF" inside a folder name, a
// name that merely ends in QFF, and the empty name all count as text.
TEST(FaxSender, CoverKindFollowsTheOwnExtension) {
  struct Case {
    const char *cover;
    bool qff;
  } cases[] = {
      {"/tmp/cover.QFF", true},      {"/tmp/cover.qff", true}, {"/tmp/cover.txt", false},
      {"/tmp/x.QFF.d/cover", false}, {"/tmp/coverQFF", false}, {"", false},
  };
  TSenderBench b;
  for (const Case &c : cases) {
    b.fax->Session->CoverFile = c.cover;
    faxengine::DecideCoverIsQff(*b.fax);
    EXPECT_EQ(b.fax->Modem->CoverIsQff, c.qff) << c.cover;
  }
}

TEST(FaxSender, QffCoverThenTheDocument) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  auto &s = *f.Session;
  s.CoverFile = WriteQff("cover.QFF", {{faximage::pfLineRecords, Line("cover")}});
  s.FaxFile = WriteQff("doc2.QFF", {{0, "first"}, {0, "second"}});
  faxengine::DecideCoverIsQff(f);
  ASSERT_TRUE(f.Modem->CoverIsQff);
  s.SendingCover = true;
  s.CurrentPage = 1;
  ASSERT_EQ(faxengine::OpenQffFile(f, s.FaxFile), 0); // as the fax start does
  // OpenCoverPage switches the open file to the cover. LengthWords then comes from the cover's
  // pfLineRecords page.
  ASSERT_EQ(faxengine::OpenCoverPage(f), 0);
  EXPECT_EQ(f.OpenFileName, s.CoverFile);
  EXPECT_TRUE(f.Modem->LengthWords);
  // The cover counts against the document's pages.
  EXPECT_TRUE(faxengine::MorePages(f));

  // Leaving the cover clears SendingCover and CoverFile and reopens the document at its first
  // page. CurrentPage stays at 1, because the cover did not use up a document page. DataLength 5
  // is "first".
  ASSERT_EQ(faxengine::NextPage(f), 0);
  EXPECT_FALSE(s.SendingCover);
  EXPECT_TRUE(s.CoverFile.empty());
  EXPECT_EQ(s.CurrentPage, 1);
  EXPECT_EQ(f.OpenFileName, s.FaxFile);
  EXPECT_FALSE(f.Modem->LengthWords);
  EXPECT_EQ(f.Modem->PageHeader.DataLength, 5u);
  EXPECT_TRUE(faxengine::MorePages(f));
  ASSERT_EQ(faxengine::NextPage(f), 0);
  EXPECT_EQ(f.Modem->PageHeader.DataLength, 6u);
  EXPECT_FALSE(faxengine::MorePages(f));
}

TEST(FaxSender, TextCoverAloneIsOnePage) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  auto &s = *f.Session;
  // QFF data under another extension goes as text.
  s.CoverFile = WriteQff("cover.txt", {{0, "not a page"}});
  faxengine::DecideCoverIsQff(f);
  EXPECT_FALSE(f.Modem->CoverIsQff);
  s.SendingCover = true;
  s.CurrentPage = 1;
  f.Modem->ResChar = '0';
  ASSERT_EQ(faxengine::OpenCoverPage(f), 0);
  // A text cover is read through the cover reader rather than as QFF pages. With no document open,
  // no further page follows.
  EXPECT_TRUE(f.CoverReaderActive);
  EXPECT_FALSE(faxengine::MorePages(f));

  // When the cover file is missing, OpenCoverPage returns ecFileNotFound and leaves the cover
  // reader inactive.
  s.CoverFile = qvtest::ScratchDir() + "no-such-cover.txt";
  EXPECT_EQ(faxengine::OpenCoverPage(f), runtime::errc::ecFileNotFound);
  EXPECT_FALSE(f.CoverReaderActive);
}

// A blank line is six bytes. With a minimum of 0 or 6 it goes out as it is. Above six it grows to
// one byte more than the minimum: 7 gives 6 + 2 = 8 bytes, and 24 gives 25.
TEST(FaxSender, BlankLinesArePaddedOnlyAboveSixBytes) {
  struct Case {
    uint16_t minLineBytes;
    std::string line;
  } cases[] = {
      {0, kBlank},
      {6, kBlank},
      {7, kBlank + std::string(2, '\0')},
      {24, kBlank + std::string(19, '\0')}, // 25 bytes: one more than the minimum
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minLineBytes);
    TSenderBench b;
    b.fax->Modem->MinLineBytes = c.minLineBytes;
    ASSERT_EQ(faxengine::SendBlankLines(*b.fax, 3), 0);
    EXPECT_EQ(b.Written(), c.line + c.line + c.line);
    // Blank lines are not counted in PageBytes.
    EXPECT_EQ(b.fax->Session->PageBytes, 0);
  }
}

// Each 0x10 byte in a coded line is written twice, but PageBytes counts source bytes. With minimum
// 8, "\x01\x10\x03" is written as 4 bytes plus 5 zeros (9 bytes, one more than the minimum), and
// PageBytes reaches 8. "abcd" is already longer than its minimum of 2, so it is not padded.
TEST(FaxSender, CodedLinesAreDoubledAndPadded) {
  struct Case {
    uint16_t minLineBytes;
    std::string line, written;
    int pageBytes;
  } cases[] = {
      {0, "\x01\x10\x03", "\x01\x10\x10\x03", 3},
      {8, "\x01\x10\x03", std::string("\x01\x10\x10\x03", 4) + std::string(5, '\0'), 8},
      {2, "abcd", "abcd", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minLineBytes);
    TSenderBench b;
    b.fax->Modem->MinLineBytes = c.minLineBytes;
    ASSERT_EQ(faxengine::SendLineDoubled(*b.fax, reinterpret_cast<const uint8_t *>(c.line.data()),
                                         uint32_t(c.line.size())),
              0);
    EXPECT_EQ(b.Written(), c.written);
    EXPECT_EQ(b.fax->Session->PageBytes, c.pageBytes);
  }
}

TEST(FaxSender, StoredLinesAreCutAndPadded) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  std::string longLine(5000, 'L');
  // The letters cycle, so a read from a wrong offset would show up in the comparisons below.
  for (size_t i = 0; i < longLine.size(); ++i)
    longLine[i] = char('A' + i % 26);
  std::string page = Line(longLine) + Line("ab") + Line(std::string(30, 'x')) + "\x05";
  f.Session->FaxFile = WriteQff("lines.QFF", {{faximage::pfLineRecords, page}});
  ASSERT_EQ(faxengine::OpenQffFile(f, f.Session->FaxFile), 0);
  ASSERT_EQ(faxengine::SeekQffPage(f, 1), 0);
  ASSERT_EQ(faxengine::ReadCurrentPageHeader(f), 0);
  auto &m = *f.Modem;
  // The minimum is set after the page header has been read, and it applies to every line read
  // afterwards.
  m.MinLineBytes = 20;

  // Only 4096 of the 5000 bytes fit in WorkBuffer. PageBytes still counts the whole record: 2
  // length bytes plus 5000 bytes is 5002.
  ASSERT_EQ(faxengine::ReadStoredLine(f), 0);
  EXPECT_EQ(m.BufCount, 4096);
  EXPECT_EQ(std::string(m.WorkBuffer.begin(), m.WorkBuffer.begin() + 4096),
            longLine.substr(0, 4096));
  EXPECT_EQ(f.Session->PageBytes, 5002);

  // The next line is read where it stands, after the cut part.
  ASSERT_EQ(faxengine::ReadStoredLine(f), 0);
  // "ab" is padded with zeros to the 20-byte minimum. PageBytes adds only the record itself: 5002
  // + 2 + 2 = 5006.
  EXPECT_EQ(m.BufCount, 20);
  EXPECT_EQ(std::string(m.WorkBuffer.begin(), m.WorkBuffer.begin() + 20),
            "ab" + std::string(18, '\0'));
  EXPECT_EQ(f.Session->PageBytes, 5006);

  ASSERT_EQ(faxengine::ReadStoredLine(f), 0);
  // The 30-byte line is longer than the minimum, so it is not padded. PageBytes becomes 5006 + 2 +
  // 30 = 5038.
  EXPECT_EQ(m.BufCount, 30);
  EXPECT_EQ(f.Session->PageBytes, 5038);

  // A length byte with nothing after it: the file ended inside the page.
  EXPECT_EQ(faxengine::ReadStoredLine(f), runtime::errc::ecReadPastEof);
}

// The rows fax2tiff finds in captured page bytes of the given width, which
// must hold no damaged row.
int CleanPageRows(const std::string &bytes, const std::string &name, int width = 1728) {
  // fax2tiff writes its messages to the .out file. The conversion must exit with 0 and print
  // nothing, so any complaint about a row fails the test.
  const std::string dir = qvtest::ScratchDir();
  WriteFile(dir + name + ".raw", bytes);
  qvtest::Child conv(
      {"fax2tiff", "-X", std::to_string(width), "-o", dir + name + ".tif", dir + name + ".raw"},
      dir + name + ".out");
  EXPECT_EQ(conv.Wait(30000), 0);
  EXPECT_EQ(ReadFile(dir + name + ".out"), "");
  qvtest::Child info({"tiffinfo", dir + name + ".tif"}, dir + name + ".info");
  EXPECT_EQ(info.Wait(30000), 0);
  std::string text = ReadFile(dir + name + ".info");
  // tiffinfo must report no bad fax lines.
  EXPECT_NE(text.find("Bad Fax Lines: 0\n"), std::string::npos) << text;
  size_t at = text.find("Image Length: ");
  // Returns the number after "Image Length: " (14 characters in), or -1 when tiffinfo printed no
  // such field.
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 14);
}

// Needs a text converter from MakeTextConverter. The end-of-page codes are encoded into a 16-byte
// buffer, and only len bytes are kept.
std::string PageEnd(TFaxSenderData &f) {
  uint8_t end[16];
  int len = 0;
  faximage::EncodePageEnd(*f.TextConverter, end, len);
  return std::string(reinterpret_cast<char *>(end), size_t(len));
}

// The lead-in is eight blank rows (48 bytes) and then a zero fill. When there is a header line,
// the header's rows follow: 8 at standard and 16 at fine resolution. A second fill comes after the
// header.
TEST(FaxSender, LeadInIsBlankLinesFillAndTheHeader) {
  struct Case {
    const char *what;
    std::string header;
    char res;
    int headerRows;
    bool wide = false; // a 2048-pixel page: every lead-in row is that wide
  } cases[] = {
      {"no header", "", '0', 0},
      {"standard", "From $I page $P", '0', 8},
      {"fine", "From $I page $P", '1', 16},
      {"wide", "From $I page $P", '0', 8, true},
      {"wide fine", "From $I page $P", '1', 16, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TSenderBench b;
    TFaxSenderData &f = *b.fax;
    f.HeaderLine = c.header;
    f.Modem->ResChar = c.res;
    if (c.wide)
      f.Modem->PageHeader.Flags = faximage::pfWide;
    f.Session->CurrentPage = 1;
    ASSERT_EQ(faxengine::MakeTextConverter(f), 0);
    ASSERT_EQ(faxengine::SendPageLeadIn(f), 0);
    std::string w = b.Written();
    std::string blanks;
    for (int i = 0; i < 8; ++i)
      blanks += c.wide ? kWideBlank : kBlank;
    ASSERT_EQ(w.substr(0, 48), blanks);
    // Zero fill never passes the buffer minimum.
    size_t rows = w.find(std::string("\x00\x80", 2), 48);
    // Without a header, the lead-in is only the blank rows and a zero fill of at most 1000 bytes
    // (the default BufferMinimum).
    if (c.headerRows == 0) {
      EXPECT_EQ(rows, std::string::npos);
      EXPECT_LE(w.size(), 48u + 1000u);
      EXPECT_EQ(w.find_first_not_of('\0', 48), std::string::npos);
      continue;
    }
    ASSERT_NE(rows, std::string::npos);
    EXPECT_LE(rows - 48, 1000u);
    // The header's rows, then the second fill; closed by the end-of-page codes
    // the page data would bring, the page decodes with 8 + rows lines.
    std::string end = PageEnd(f);
    // Taking the data from the first header row onward drops the first fill. The blank rows and
    // the end codes are put around it so that fax2tiff can decode it as a whole page.
    std::string page = blanks + w.substr(rows) + end;
    int width = c.wide ? 2048 : 1728;
    EXPECT_EQ(CleanPageRows(page, std::string("leadin") + c.res + (c.wide ? "w" : ""), width),
              8 + c.headerRows + CleanPageRows(end, "pageend", width));
    // The header has ink: its rows are longer than white lines.
    EXPECT_GT(f.Session->PageBytes, c.headerRows * 10) << f.Session->PageBytes;
  }
}

// Checks that the text cover's four lines (the "$R" line with the recipient, the UTF-8 line, the
// empty line and the last line) all reach the page as rows that decode cleanly.
TEST(FaxSender, TextCoverPageDecodes) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  auto &s = *f.Session;
  s.CoverFile = qvtest::ScratchDir() + "cover.txt";
  WriteFile(s.CoverFile, "To: $R\nHello \xC3\xA9t\xC3\xA9\n\nLast line");
  s.HeaderRecipient = "Someone";
  faxengine::DecideCoverIsQff(f);
  s.SendingCover = true;
  s.CurrentPage = 1;
  f.Modem->ResChar = '0';
  f.Modem->MinLineBytes = 12;
  ASSERT_EQ(faxengine::MakeTextConverter(f), 0);
  ASSERT_EQ(faxengine::OpenCoverPage(f), 0);
  bool done = false;
  // A single pass sends the whole short cover and reports done.
  ASSERT_EQ(faxengine::SendTextCoverPass(f, done), 0);
  EXPECT_TRUE(done);
  // Four text lines of 16 rows, each at least MinLineBytes.
  EXPECT_GE(s.PageBytes, 4 * 16 * 12);
  std::string w = b.Written();
  // The end-of-page codes close it; fax2tiff counts some of them as rows.
  EXPECT_EQ(CleanPageRows(w, "textcover"), 4 * 16 + CleanPageRows(PageEnd(f), "pageend"));
}

TEST(FaxSender, StoredPagePassesStopAtTheCountAndTheEnd) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  auto &s = *f.Session;
  std::string lines;
  std::string expected;
  for (int i = 0; i < 60; ++i) {
    // Each line is six bytes ending in 0x10. On the wire it becomes seven bytes with that byte
    // doubled, and it counts 8 toward PageBytes (2 length bytes plus 6).
    std::string l = kBlank.substr(0, 5) + char(0x10);
    lines += Line(l);
    expected += l + char(0x10);
  }
  std::string raw(5000, 'r');
  // The 0x10 sits at the last byte of the first 4096-byte block, so the doubling is checked at a
  // block edge.
  raw[4095] = 0x10;
  s.FaxFile = WriteQff("pass.QFF", {{faximage::pfLineRecords, lines}, {0, raw}});
  ASSERT_EQ(faxengine::OpenQffFile(f, s.FaxFile), 0);
  ASSERT_EQ(faxengine::SeekQffPage(f, 1), 0);
  ASSERT_EQ(faxengine::ReadCurrentPageHeader(f), 0);
  s.CurrentPage = 1;
  s.PageBytes = 0;
  s.PageLength = int32_t(f.Modem->PageHeader.DataLength);
  f.BufferMinimum = 30000; // the bench's port drains at its own pace

  bool done = false;
  // One pass stops after MaxSendCount lines (50 by default): 50 * 8 = 400 page bytes. The second
  // pass sends the last 10 lines and reports done.
  ASSERT_EQ(faxengine::SendStoredPagePass(f, done), 0);
  EXPECT_FALSE(done); // 50 lines of 60
  EXPECT_EQ(s.PageBytes, 50 * 8);
  ASSERT_EQ(faxengine::SendStoredPagePass(f, done), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(b.Written(), expected);

  // A raw page goes in blocks and never into the next page.
  b.bench.device->ClearEvents();
  f.Modem->PrevResChar = f.Modem->ResChar;
  ASSERT_EQ(faxengine::NextPage(f), 0);
  s.PageLength = int32_t(f.Modem->PageHeader.DataLength);
  ASSERT_EQ(faxengine::SendStoredPagePass(f, done), 0);
  EXPECT_TRUE(done);
  // PageBytes counts the 5000 source bytes. The written bytes hold one extra 0x10, added right
  // after offset 4095.
  EXPECT_EQ(s.PageBytes, 5000);
  std::string doubled = raw.substr(0, 4096) + char(0x10) + raw.substr(4096);
  EXPECT_EQ(b.Written(), doubled);
}

TEST(FaxSender, TruncatedStoredPageIsAnError) {
  TSenderBench b;
  TFaxSenderData &f = *b.fax;
  auto &s = *f.Session;
  // The page claims 300 bytes, but the last 100 bytes of the file are cut off, so the stored data
  // ends early.
  std::string bytes = QffBytes({{0, std::string(300, 'a')}});
  s.FaxFile = qvtest::ScratchDir() + "cut.QFF";
  WriteFile(s.FaxFile, bytes.substr(0, bytes.size() - 100));
  ASSERT_EQ(faxengine::OpenQffFile(f, s.FaxFile), 0);
  ASSERT_EQ(faxengine::SeekQffPage(f, 1), 0);
  ASSERT_EQ(faxengine::ReadCurrentPageHeader(f), 0);
  s.PageLength = 300;
  s.PageBytes = 0;
  // done starts out true to show that the failing pass sets it to false.
  bool done = true;
  EXPECT_EQ(faxengine::SendStoredPagePass(f, done), runtime::errc::ecReadPastEof);
  EXPECT_FALSE(done);
}

} // namespace
