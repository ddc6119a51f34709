// The converter: page layouts and margins, output names, aborts and write
// failures that leave no file, file limits and line coding.
#include "faximage/converter.h"
#include "faximage/fax_errors.h"
#include "faximage/unpacker.h"
#include "platform/byte_order.h"
#include "platform/messages.h"
#include "tests/faximage/support/fax_support.h"

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faximage;
using fxtest::Row;

namespace {

// One page as Parse reads it: the flags from its page header and each coded record without its
// length prefix.
struct ParsedPage {
  uint16_t flags = 0;
  std::vector<std::vector<uint8_t>> records;
};

// Walks the file by its own lengths and checks every length adds up.
std::vector<ParsedPage> Parse(const std::string &path) {
  auto b = fxtest::ReadBytes(path);
  std::vector<ParsedPage> pages;
  // The file header gives the page count and where the first page header starts; each later page
  // header follows the previous page's data with no gap.
  auto fh = UnpackFileHeader(b.data());
  size_t pos = fh.FirstPageOffset;
  for (int p = 0; p < fh.PageCount; ++p) {
    auto ph = UnpackPageHeader(&b[pos]);
    ParsedPage page;
    page.flags = ph.Flags;
    // Records start 16 bytes after the page header's start and run for DataLength bytes, and the
    // next page header begins where they end.
    size_t i = pos + 16, end = i + ph.DataLength;
    while (i < end) {
      // Each record is a 16-bit little-endian length followed by that many bytes.
      size_t len = platform::GetLE16(&b[i]);
      page.records.emplace_back(b.begin() + long(i + 2), b.begin() + long(i + 2 + len));
      i += 2 + len;
    }
    // A record that runs past the data length shows up as i passing end.
    EXPECT_EQ(i, end) << "records fill the data length exactly";
    pages.push_back(page);
    pos = end;
  }
  // pos stops at the end of the last page, so trailing bytes or a short page count show up as a
  // mismatch with the file size.
  EXPECT_EQ(pos, b.size()) << "page count and data lengths cover the file";
  return pages;
}

// The coded all-white 1728-pixel line, the same bytes as white1728 in the line coding test; a top
// margin is made of these lines.
const std::vector<uint8_t> whiteLine = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
// The record that closes every page; each parsed page must end with it.
const std::vector<uint8_t> pageEnd = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                      0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

// A 216-byte (1728-pixel) row with pixels from "from" up to "to" set black, most significant bit
// first: Black(0, 9) sets byte 0 to 0xFF and byte 1 to 0x80.
Row Black(uint32_t from, uint32_t to) {
  Row r(216, 0);
  for (uint32_t i = from; i < to; ++i)
    r[i / 8] |= uint8_t(0x80 >> (i % 8));
  return r;
}

} // namespace

// The expected counts include the end record: top-margin-3 is 3 margin lines, 1 raster and the
// end, half-height keeps 50 of 100 rows plus the end for 51, and an empty page is the end record
// alone.
TEST(Converter, PageLayoutCases) {
  std::vector<Row> hundred;
  for (int i = 0; i < 100; ++i)
    hundred.push_back(Black(uint32_t(i), uint32_t(i) + 1));
  struct Case {
    const char *name;
    std::vector<fxtest::Page> pages;
    std::function<void(TFaxConverterData &)> setup;
    std::vector<size_t> recordsPerPage; // end-of-page record included
  } cases[] = {
      {"top-margin-3",
       {{{Black(0, 9)}}, {{Black(0, 9)}}},
       [](TFaxConverterData &c) { c.TopMargin = 3; },
       {5, 5}},
      {"half-height", {{hundred}}, [](TFaxConverterData &c) { c.HalfHeight = true; }, {51}},
      {"empty-first-page", {{{}}, {{Black(0, 1)}}}, {}, {1, 2}},
      {"three-pages-fine", {{{Black(0, 1)}, true}, {{}, true}, {hundred, true}}, {}, {2, 1, 101}},
  };
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch(std::string(c.name) + ".QFF");
    ASSERT_EQ(fxtest::ConvertPages(c.pages, path, c.setup), 0) << c.name;
    auto pages = Parse(path);
    ASSERT_EQ(pages.size(), c.recordsPerPage.size()) << c.name;
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(pages[p].records.size(), c.recordsPerPage[p]) << c.name << " page " << p;
      EXPECT_EQ(pages[p].records.back(), pageEnd) << c.name;
      // Every page's flags are checked against the first page's fine setting, which works here
      // because each case uses one setting for all its pages.
      EXPECT_EQ(pages[p].flags, c.pages[0].fine ? 5 : 4) << c.name;
    }
    if (std::string(c.name) == "top-margin-3") {
      // Page 1 begins with exactly TopMargin white lines before its raster.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[0].records[size_t(i)], whiteLine);
    }
    if (std::string(c.name) == "half-height") {
      // Lines 1, 3, 5 ... are kept: the first kept raster is line 1 (black pixel 0).
      auto got = fxtest::DecodeRows(path, 1);
      ASSERT_EQ(got.rows.size(), 50u);
      // Row i should be hundred[2i] shifted right by the 50 pixels seen in LeftMarginFirstPixel: i
      // = 3 expects pixel 56.
      for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(got.rows[i], Black(50 + uint32_t(2 * i), 51 + uint32_t(2 * i))) << i;
    }
  }
}

TEST(Converter, LeftMarginFirstPixel) {
  struct Case {
    Row raster;
    Row coded;
  } cases[] = {{Black(0, 4), Black(50, 54)}, {Black(3, 4), Black(53, 54)}};
  // The coded row is the raster shifted right by 50 pixels, whether the black starts at pixel 0 or
  // at pixel 3.
  for (const Case &c : cases) {
    std::string path = fxtest::Scratch("margin.QFF");
    ASSERT_EQ(fxtest::ConvertPages({{{c.raster}}}, path), 0);
    auto got = fxtest::DecodeRows(path, 1);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0], c.coded);
  }
}

// An empty output takes the input name with .QFF replacing or added as its extension; an output
// with no extension gets .QFF, one with an extension keeps it, and a dot in a directory name is
// not taken as an extension.
TEST(Converter, OutputNames) {
  struct Case {
    const char *input, *output, *expect;
  } cases[] = {{"docs/LETTER.TXT", "", "docs/LETTER.QFF"},
               {"docs/LETTER", "", "docs/LETTER.QFF"},
               {"docs/LETTER.TXT", "out/FAX1", "out/FAX1.QFF"},
               {"docs/LETTER.TXT", "out/FAX1.G3", "out/FAX1.G3"},
               {"docs.v2/LETTER", "", "docs.v2/LETTER.QFF"}};
  for (const Case &c : cases) {
    for (const char *dir : {"docs", "out", "docs.v2"})
      mkdir(fxtest::Scratch(dir).c_str(), 0700);
    std::vector<fxtest::Page> pages(1);
    ConverterPtr cvt;
    NewConverter(cvt, nullptr, fxtest::MemoryReader(pages), nullptr, nullptr, "TXT");
    // coYield is cleared so the conversion does not yield.
    ClearConverterOptions(*cvt, coYield);
    std::string out = *c.output ? fxtest::Scratch(c.output) : "";
    EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch(c.input), out), 0);
    EXPECT_TRUE(fxtest::Exists(fxtest::Scratch(c.expect))) << c.expect;
    EXPECT_EQ(cvt->OutputName, fxtest::Scratch(c.expect));
    // The output is removed so that one case's file cannot satisfy a later check.
    unlink(fxtest::Scratch(c.expect).c_str());
  }
}

TEST(Converter, StatusAbortLeavesNoFile) {
  std::vector<fxtest::Page> pages = {{{Black(0, 8), Black(0, 8)}}};
  ConverterPtr cvt;
  bool closed = false;
  NewConverter(
      cvt, nullptr, fxtest::MemoryReader(pages),
      [](TFaxConverterData &, const std::string &) { return 0; },
      [&closed](TFaxConverterData &) { closed = true; }, "TXT");
  ClearConverterOptions(*cvt, coYield);
  std::vector<int> codes;
  // The handler records each status code and asks to abort only on csProgress.
  SetConverterStatusProc(*cvt, [&codes](TFaxConverterData &, int code, uint64_t, uint64_t) {
    codes.push_back(code);
    return code == csProgress ? 1 : 0;
  });
  std::string path = fxtest::Scratch("abort.QFF");
  EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch("abort.TXT"), path), ecUserAbort);
  // After the abort the end report still comes and the close callback runs, yet the partly written
  // output is removed.
  EXPECT_EQ(codes, (std::vector<int>{csStart, csProgress, csEnd}));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(fxtest::Exists(path));

  // A failing open ends at once: no end report, no close.
  codes.clear();
  closed = false;
  // An open that fails returns its own code and stops at once: only csStart is reported, the close
  // callback is not called and no output exists.
  cvt->OpenFile = [](TFaxConverterData &, const std::string &) { return ecFileNotFound; };
  EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch("abort.TXT"), path), ecFileNotFound);
  EXPECT_EQ(codes, (std::vector<int>{csStart}));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(fxtest::Exists(path));
}

TEST(Converter, WriteFailureLeavesNoFile) {
  // A file size limit in a child makes the writes fail as on a full disk.
  std::string path = fxtest::Scratch("full.QFF");
  // The limit is set in a forked child so that it cannot reach the test process.
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // The limit is 20000 bytes, and 2000 random rows code to more than that, so a write fails
    // partway through.
    rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::mt19937 rng(3);
    std::vector<fxtest::Page> pages(1);
    for (int i = 0; i < 2000; ++i)
      pages[0].rows.push_back(fxtest::RandomRow(rng, 216, 10));
    int rc = fxtest::ConvertPages(pages, path);
    // A code from -1 to -255 exits as its magnitude and anything else as 255, so the parent can
    // read the conversion's code from the exit status.
    _exit(rc < 0 && rc > -256 ? -rc : 255);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // An exit status of 101 means ConvertPages returned -101, and the partial output must be gone.
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_FALSE(fxtest::Exists(path));
}

TEST(BufferedOutFile, WritesEverythingAndDiscardsOnlyItsOwnFile) {
  std::string path = fxtest::Scratch("buffered.bin");
  OutFilePtr f;
  ASSERT_EQ(CreateOutFile(f, path), 0);
  std::vector<uint8_t> expect;
  std::mt19937 rng(5);
  // The chunk sizes mix tiny, empty and large writes, and after each one OutFilePos must equal the
  // total written so far.
  for (size_t size : {10u, 4085u, 1u, 9000u, 4096u, 0u, 3u, 12288u}) {
    std::vector<uint8_t> chunk(size);
    for (auto &b : chunk)
      b = uint8_t(rng());
    ASSERT_EQ(WriteOutFile(f, chunk.data(), chunk.size()), 0);
    expect.insert(expect.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(OutFilePos(f), expect.size());
  }
  // Seeking back into data already written and overwriting three bytes must show in the closed
  // file.
  ASSERT_EQ(SeekOutFile(f, 5), 0);
  ASSERT_EQ(WriteOutFile(f, "ABC", 3), 0);
  std::copy_n("ABC", 3, expect.begin() + 5);
  ASSERT_EQ(CloseOutFile(f), 0);
  // Closing also resets the pointer to null.
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(fxtest::ReadBytes(path), expect);

  // Someone replaces the file meanwhile: discarding leaves theirs alone.
  ASSERT_EQ(CreateOutFile(f, path), 0);
  std::string moved = fxtest::Scratch("moved.bin");
  // The created file is renamed away and a new file takes its path, and discarding must not unlink
  // the new one.
  rename(path.c_str(), moved.c_str());
  fxtest::WriteBytes(path, {1, 2, 3});
  DiscardOutFile(f);
  EXPECT_EQ(fxtest::ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
  // A device is never unlinked.
  ASSERT_EQ(CreateOutFile(f, "/dev/null"), 0);
  DiscardOutFile(f);
  EXPECT_TRUE(fxtest::Exists("/dev/null"));
  // A path whose directory does not exist fails to create with ecFileNotFound.
  EXPECT_EQ(CreateOutFile(f, fxtest::Scratch("no/such/dir.bin")), ecFileNotFound);
}

TEST(Converter, QuitWhileYieldingEndsWithQuitStillPending) {
  std::vector<fxtest::Page> pages = {{{Black(0, 8)}}, {{Black(0, 8)}}};
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, fxtest::MemoryReader(pages), nullptr, nullptr, "TXT");
  std::vector<int> codes;
  SetConverterStatusProc(*cvt, [&codes](TFaxConverterData &, int code, uint64_t, uint64_t) {
    codes.push_back(code);
    return 0;
  });
  std::string path = fxtest::Scratch("quit.QFF");
  // A quit is posted before the conversion; with the default options the converter yields, sees
  // it, stops with ecGotQuitMessage and leaves the quit pending with its exit code 3.
  platform::PostQuitMessage(3);
  EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch("quit.TXT"), path), ecGotQuitMessage);
  int exitCode = 0;
  EXPECT_TRUE(platform::QuitMessagePending(&exitCode));
  EXPECT_EQ(exitCode, 3);
  // The end report still comes last, and no output remains.
  EXPECT_EQ(codes.back(), csEnd);
  EXPECT_FALSE(fxtest::Exists(path));

  UnpackerPtr u;
  NewUnpacker(u, nullptr, nullptr);
  MonoImage image;
  // A missing input is reported as ecFileNotFound even while the quit is pending.
  EXPECT_EQ(UnpackPageToBitmap(*u, fxtest::Scratch("quit.TXT"), 1, false, image), ecFileNotFound);
  ASSERT_EQ(fxtest::ConvertPages(pages, path), 0) << "no yield, no quit check";
  // With a quit still pending, unpacking stops with ecGotQuitMessage and leaves the image empty.
  EXPECT_EQ(UnpackPageToBitmap(*u, path, 1, false, image), ecGotQuitMessage);
  EXPECT_TRUE(image.Empty());
  // The quit is cleared so that it does not reach later tests.
  platform::ClearQuitMessage();
}

// The header holds the page count in 16 bits and each page's length in 32: a document
// past either stops with an error and leaves no file, instead of a file that wraps.
TEST(Converter, DocumentsPastTheFileLimitsAreRefused) {
  // Each reader call gives one empty line that ends a page, so the number of pages given equals
  // the number of calls made.
  uint32_t pagesToGive = 65536, given = 0;
  ConverterPtr cvt;
  NewConverter(
      cvt, nullptr,
      [&](TFaxConverterData &, uint8_t *, int &len, bool &endOfPage, bool &morePages) {
        len = 0;
        endOfPage = true;
        // morePages turns false on the pagesToGive-th call.
        morePages = ++given < pagesToGive;
        return 0;
      },
      nullptr, nullptr, "TXT");
  ClearConverterOptions(*cvt, coYield);
  std::string path = fxtest::Scratch("many.QFF");
  EXPECT_EQ(ConvertToQff(*cvt, fxtest::Scratch("many.TXT"), path), ecDocumentTooLarge);
  // All 65536 pages are read before the count is refused, since a 16-bit count stops at 65535.
  EXPECT_EQ(given, 65536u);
  EXPECT_FALSE(fxtest::Exists(path));

  given = 0;
  pagesToGive = 65535;
  // 65535 pages, the largest count the 16-bit field holds, convert and read back.
  ASSERT_EQ(ConvertToQff(*cvt, fxtest::Scratch("many.TXT"), path), 0);
  EXPECT_EQ(UnpackFileHeader(fxtest::ReadBytes(path).data()).PageCount, 65535);
  unlink(path.c_str());

  // A page whose data would pass 4 GiB: the line that would cross is refused.
  cvt->OutputName = fxtest::Scratch("long.QFF");
  // The output is driven directly: BeginQffOutput opens it, and lines are added to page 1 by hand.
  ASSERT_EQ(BeginQffOutput(*cvt), 0);
  cvt->CurrentPage = 1;
  const uint8_t line[10] = {};
  ASSERT_EQ(QffOutputLine(*cvt, line, 10, false, false), 0);
  // Each 10-byte line adds 12 bytes, its 2-byte length and its data, so starting from UINT32_MAX -
  // 12 the next line ends exactly at UINT32_MAX.
  cvt->PageHeader.DataLength = UINT32_MAX - 12;
  EXPECT_EQ(QffOutputLine(*cvt, line, 10, false, false), 0) << "ends exactly at the limit";
  EXPECT_EQ(QffOutputLine(*cvt, line, 10, false, false), ecDocumentTooLarge);
  // Once the page is full, even the zero-length page end is refused.
  EXPECT_EQ(QffOutputLine(*cvt, nullptr, 0, true, false), ecDocumentTooLarge) << "nor the page end";
  // Discarding removes the partly written file.
  DiscardOutFile(cvt->OutFile);
  EXPECT_FALSE(fxtest::Exists(cvt->OutputName));
}

// Creating the output truncates it, so an output that is the input by any name is
// refused before anything is opened for writing.
TEST(Converter, OutputThatIsTheInputIsRefused) {
  std::string dir = fxtest::Scratch("same/");
  mkdir(dir.c_str(), 0700);
  const std::vector<uint8_t> original = {'H', 'i', '\r', '\n'};
  fxtest::WriteBytes(dir + "a.txt", original);
  // The outputs are four names for a.txt: the file itself, a path through .., a symlink and a hard
  // link.
  ASSERT_EQ(symlink("a.txt", (dir + "sym.QFF").c_str()), 0);
  ASSERT_EQ(link((dir + "a.txt").c_str(), (dir + "hard.QFF").c_str()), 0);
  std::vector<fxtest::Page> pages(1);
  for (const std::string &out :
       {dir + "a.txt", dir + "../same/a.txt", dir + "sym.QFF", dir + "hard.QFF"}) {
    ConverterPtr cvt;
    bool opened = false;
    NewConverter(
        cvt, nullptr, fxtest::MemoryReader(pages),
        [&opened](TFaxConverterData &, const std::string &) {
          opened = true;
          return 0;
        },
        nullptr, "TXT");
    EXPECT_EQ(ConvertToQff(*cvt, dir + "a.txt", out), ecOutputIsInput) << out;
    // The open callback never runs, so the refusal comes before anything is opened, and a.txt
    // keeps its bytes.
    EXPECT_FALSE(opened);
    EXPECT_EQ(fxtest::ReadBytes(dir + "a.txt"), original) << out;
  }
}

// A line codes to the same bytes whatever the converter coded before it (a long
// dithered line, a white one, another width), and a white line of either width is
// EOL, make-up 1728 and white 0 (33 bits) padded with zeros to six bytes.
TEST(Converter, LineCodingDoesNotDependOnTheLineBefore) {
  std::mt19937 rng(9);
  std::vector<std::pair<Row, uint32_t>> lines;
  for (int i = 0; i < 60; ++i) {
    // Every seventh line, starting at i = 3, is 2048 pixels wide and every third line is white, so
    // lines of both widths and both kinds follow each other in a mixed order.
    uint32_t width = i % 7 == 3 ? 2048 : 1728;
    lines.emplace_back(i % 3 == 0 ? fxtest::WhiteRow(width / 8)
                                  : fxtest::RandomRow(rng, width / 8, i % 2 ? 2 : 40),
                       width);
  }
  // Codes one row at the given width and returns the first CodedBytes bytes of CodedLine.
  auto code = [](TFaxConverterData &cvt, const Row &row, uint32_t width) {
    cvt.ResWidth = width;
    EncodeRasterLine(cvt, row.data());
    return std::vector<uint8_t>(cvt.CodedLine.begin(), cvt.CodedLine.begin() + cvt.CodedBytes);
  };
  ConverterPtr running;
  // No reader, callbacks or extension are needed to call EncodeRasterLine directly.
  NewConverter(running, nullptr, nullptr, nullptr, nullptr, "");
  for (const auto &[row, width] : lines) {
    ConverterPtr fresh;
    NewConverter(fresh, nullptr, nullptr, nullptr, nullptr, "");
    // running keeps its state across all 60 lines while fresh starts new for each line, so equal
    // bytes show that no state carries over from one line to the next.
    EXPECT_EQ(code(*running, row, width), code(*fresh, row, width));
  }
  const std::vector<uint8_t> white1728 = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
  ConverterPtr cvt;
  NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
  EXPECT_EQ(code(*cvt, fxtest::WhiteRow(216), 1728), white1728);
}

// EncodeRasterLine reads the row's bytes and no byte past them: rows that end
// where readable memory ends (before an inaccessible page) code as the same
// rows anywhere else, with and without a margin, doubled or not.
TEST(Converter, EncodingReadsNothingPastTheRow) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Two pages are mapped and the second is then made inaccessible, so a read of any byte after the
  // first page faults.
  void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  uint8_t *base = static_cast<uint8_t *>(map);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  std::mt19937 rng(4);
  struct Case {
    uint32_t width;
    int32_t margin;
    bool doubled;
  } cases[] = {{1728, 0, false}, {1728, 50, false}, {2048, 0, false}, {1728, 7, true}};
  for (const Case &c : cases)
    for (const Row &row : {Black(1720, 1728), Black(0, 1728), fxtest::RandomRow(rng, 216, 3)}) {
      Row wide = row;
      // Rows are widened to width / 8 bytes with 0xFF, so the 2048-pixel case ends in 40 black
      // bytes.
      wide.resize(c.width / 8, 0xFF);
      // The row's last byte is the last readable byte before the protected page.
      uint8_t *atEnd = base + page - wide.size();
      std::copy(wide.begin(), wide.end(), atEnd);
      auto code = [&](const uint8_t *raster) {
        ConverterPtr cvt;
        NewConverter(cvt, nullptr, nullptr, nullptr, nullptr, "");
        cvt->ResWidth = c.width;
        cvt->LeftMargin = c.margin;
        cvt->DoubleWidth = c.doubled;
        EncodeRasterLine(*cvt, raster);
        return std::vector<uint8_t>(cvt->CodedLine.begin(),
                                    cvt->CodedLine.begin() + cvt->CodedBytes);
      };
      Row roomy = wide;
      // The same row followed by 16 zero bytes gives the reference coding, while a read past the
      // row at atEnd would crash instead.
      roomy.resize(wide.size() + 16, 0);
      EXPECT_EQ(code(atEnd), code(roomy.data())) << c.width << " margin " << c.margin;
    }
  munmap(map, 2 * page);
}
