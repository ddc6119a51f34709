// Joining a cover and a body into one QFF: each page decoding as its source, bad
// or missing sources, Dest among the sources, write failures, and peer readers.
#include "faximage/qff_join.h"
#include "platform/exceptions.h"
#include "serial/errors.h"
#include "tests/common/file_limit_child.h"
#include "tests/faximage/support/fax_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace faximage;
namespace fs = std::filesystem;

namespace {

// The end-of-page record the converter writes: six EOLs as line records.
const std::vector<uint8_t> kEopPage = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                       0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

std::vector<uint8_t> EopFile(int pages, uint16_t flags = 0) {
  return fxtest::QffFileBytes(
      std::vector<fxtest::RawPage>(size_t(pages), fxtest::RawPage{flags, kEopPage}));
}

std::string Fixture(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = fxtest::Scratch(name);
  fxtest::WriteBytes(path, bytes);
  return path;
}

std::string Tool() {
  // The test program lives in <build>/tests/app/records.
  const char *env = std::getenv("QV_BINARY_DIR");
  std::string self = fs::canonical("/proc/self/exe").string();
  std::string build = env && *env ? env : self.substr(0, self.rfind("/tests/app/records/"));
  return build + "/tools/qfftool";
}

std::vector<fxtest::Row> PageRows(uint32_t seed, int lines) {
  std::mt19937 rng(seed);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < lines; ++i)
    rows.push_back(i % 7 ? fxtest::RandomRow(rng, 216, 30) : fxtest::WhiteRow(216));
  return rows;
}

} // namespace

// A fine one-page cover and a three-page body made by the converter: the result
// holds four pages under the cover's header, each decoding as its source.
TEST(JoinQffFiles, CoverAndBodyFromTheConverter) {
  std::vector<fxtest::Page> coverPages = {{PageRows(1, 90), true}};
  std::vector<fxtest::Page> bodyPages = {
      {PageRows(2, 60), false}, {PageRows(3, 40), false}, {PageRows(4, 70), false}};
  std::string cover = fxtest::Scratch("cover.QFF"), body = fxtest::Scratch("body.QFF"),
              dest = fxtest::Scratch("joined.QFF");
  ASSERT_EQ(fxtest::ConvertPages(coverPages, cover), 0);
  ASSERT_EQ(fxtest::ConvertPages(bodyPages, body), 0);
  ASSERT_TRUE(JoinQffFiles(dest, cover, body));

  auto c = fxtest::ReadBytes(cover), b = fxtest::ReadBytes(body), d = fxtest::ReadBytes(dest);
  ASSERT_EQ(d.size(), c.size() + b.size() - 64);
  TQffFileHeader header;
  ASSERT_EQ(ReadQffHeader(dest, header), 0);
  EXPECT_EQ(header.PageCount, 4);
  for (size_t i = 0; i < 64; ++i) {
    if (i != 32 && i != 33) {
      EXPECT_EQ(d[i], c[i]) << "header byte " << i;
    }
  }
  for (uint32_t page = 1; page <= 4; ++page) {
    auto joined = fxtest::DecodeRows(dest, page);
    auto source = page == 1 ? fxtest::DecodeRows(cover, 1) : fxtest::DecodeRows(body, page - 1);
    ASSERT_EQ(joined.rc, 0) << page;
    EXPECT_EQ(joined.rows, source.rows) << page;
  }
  EXPECT_TRUE(SameFaxResolution(cover, cover));
  EXPECT_FALSE(SameFaxResolution(cover, body));
  // The unpacker's errors: a missing file as a file error, a foreign one as its own.
  EXPECT_THROW(SameFaxResolution(cover, fxtest::Scratch("missing.QFF")), platform::EInOutError);
  std::string foreign = fxtest::Scratch("foreign.QFF");
  fxtest::WriteBytes(foreign, std::vector<uint8_t>(100, 'x'));
  EXPECT_THROW(SameFaxResolution(foreign, cover), serial::EQFXException);
}

TEST(JoinQffFiles, MissingSourceCreatesNoDest) {
  std::string cover = Fixture("c.QFF", EopFile(1)), body = Fixture("b.QFF", EopFile(2));
  std::string dest = fxtest::Scratch("d.QFF"), missing = fxtest::Scratch("none.QFF");
  std::string why;
  EXPECT_FALSE(JoinQffFiles(dest, missing, body, &why));
  EXPECT_EQ(why, missing + ": No such file or directory");
  EXPECT_FALSE(JoinQffFiles(dest, cover, missing));
  // A cover that fails its checks is found before Dest is made.
  auto truncated = EopFile(2);
  truncated.pop_back();
  EXPECT_FALSE(JoinQffFiles(dest, Fixture("bad.QFF", truncated), body));
  EXPECT_FALSE(fs::exists(dest));
}

// A body that fails its checks leaves Dest as a valid copy of the cover.
TEST(JoinQffFiles, BadBodyLeavesTheCoverAlone) {
  auto badSignature = EopFile(2);
  badSignature[3] = '2';
  auto truncated = EopFile(3);
  truncated.resize(truncated.size() - 5);
  auto countsMore = fxtest::QffFileBytes({{0, kEopPage}}, 2);
  auto lowOffset = EopFile(1);
  lowOffset[34] = 40;
  const std::string body = fxtest::Scratch("b.QFF"), dest = fxtest::Scratch("d.QFF");
  struct Case {
    const char *name;
    std::vector<uint8_t> body;
    std::string why; // the file at fault and what is wrong
  } cases[] = {
      {"signature", badSignature, body + ": File is not an QFF file"},
      {"truncated", truncated, body + ": page 3 of 3 runs past the end of the file"},
      {"count above the pages", countsMore, body + ": page 2 of 2 starts past the end of the file"},
      {"first page inside the header", lowOffset,
       body + ": its first page starts inside the file header"},
      {"65535 pages after a cover page", EopFile(65535),
       dest + ": Document too large for a fax file (65535 pages, 4 GiB a page)"}};
  std::string cover = Fixture("c.QFF", EopFile(1, pfHighRes));
  for (const Case &c : cases) {
    fxtest::WriteBytes(body, c.body);
    std::string why;
    EXPECT_FALSE(JoinQffFiles(dest, cover, body, &why)) << c.name;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fxtest::ReadBytes(dest), fxtest::ReadBytes(cover)) << c.name;
  }
  // Exactly 65535 in all still joins.
  fxtest::WriteBytes(body, EopFile(65534));
  ASSERT_TRUE(JoinQffFiles(dest, cover, body));
  TQffFileHeader header;
  ASSERT_EQ(ReadQffHeader(dest, header), 0);
  EXPECT_EQ(header.PageCount, 65535);
}

// Pages are copied from the offset the header names, not from byte 64.
TEST(JoinQffFiles, BodyWithPagesFurtherOn) {
  auto bytes = EopFile(2, pfHighRes);
  bytes.insert(bytes.begin() + 64, 16, 0xEE);
  bytes[34] = 80;
  std::string cover = Fixture("c.QFF", EopFile(1)), body = Fixture("b.QFF", bytes);
  std::string dest = fxtest::Scratch("d.QFF");
  ASSERT_TRUE(JoinQffFiles(dest, cover, body));
  EXPECT_EQ(fxtest::ReadBytes(dest).size(), fxtest::ReadBytes(cover).size() + bytes.size() - 80);
  for (int page = 1; page <= 3; ++page) {
    TQffPageHeader ph;
    ASSERT_EQ(ReadQffPageHeader(dest, page, ph), 0) << page;
    EXPECT_EQ(ph.DataLength, kEopPage.size());
    EXPECT_EQ(ph.Flags, page == 1 ? 0 : pfHighRes);
  }
}

// Dest may not be a source under any name: nothing is written then.
TEST(JoinQffFiles, DestThatIsASourceIsRefused) {
  std::string cover = Fixture("c.QFF", EopFile(1)), body = Fixture("b.QFF", EopFile(2));
  auto coverBytes = fxtest::ReadBytes(cover), bodyBytes = fxtest::ReadBytes(body);
  std::string hard = fxtest::Scratch("hard.QFF"), soft = fxtest::Scratch("soft.QFF");
  ASSERT_EQ(link(cover.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(body.c_str(), soft.c_str()), 0);
  for (const std::string &dest : {cover, hard, soft}) {
    EXPECT_FALSE(JoinQffFiles(dest, cover, body)) << dest;
    EXPECT_EQ(fxtest::ReadBytes(cover), coverBytes) << dest;
    EXPECT_EQ(fxtest::ReadBytes(body), bodyBytes) << dest;
  }
}

TEST(JoinQffFiles, WriteFailuresLeaveNoDest) {
  std::string cover = Fixture("c.QFF", EopFile(40)), body = Fixture("b.QFF", EopFile(40));
  std::string dest = fxtest::Scratch("d.QFF");
  // The disk fills up during the body.
  int rc = qvtest::RunWithFileSizeLimit(fs::file_size(cover) + 100, [&] {
    std::string why;
    return JoinQffFiles(dest, cover, body, &why) ? 1 : why == dest + ": File too large" ? 0 : 2;
  });
  EXPECT_EQ(rc, 0) << "1: joined, 2: another reason";
  EXPECT_FALSE(fs::exists(dest));
  // Dest that cannot be created raises the file error.
  EXPECT_THROW(JoinQffFiles(cover + "/d.QFF", cover, body), platform::EInOutError);
}

// The tool's join read back by libtiff and ImageMagick.
TEST(QffToolJoin, PagesReadBackByIndependentDecoders) {
  std::string tool = Tool();
  std::string coverPbm = fxtest::Scratch("cover.pbm"), bodyPbm1 = fxtest::Scratch("b1.pbm"),
              bodyPbm2 = fxtest::Scratch("b2.pbm");
  fxtest::WritePbm(coverPbm, PageRows(11, 80), 1728);
  fxtest::WritePbm(bodyPbm1, PageRows(12, 50), 1728);
  fxtest::WritePbm(bodyPbm2, PageRows(13, 30), 1728);
  std::string cover = fxtest::Scratch("cover.QFF"), b1 = fxtest::Scratch("b1.QFF"),
              b2 = fxtest::Scratch("b2.QFF"), body = fxtest::Scratch("body.QFF"),
              dest = fxtest::Scratch("joined.QFF");
  ASSERT_EQ(fxtest::RunProgram({tool, "encode", "--fine", coverPbm, cover}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "encode", bodyPbm1, b1}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "encode", bodyPbm2, b2}), 0);
  // A two-page body, itself joined by the tool.
  ASSERT_EQ(fxtest::RunProgram({tool, "join", body, b1, b2}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "join", dest, cover, body}), 0);

  const std::string pbms[] = {coverPbm, bodyPbm1, bodyPbm2};
  for (int page = 1; page <= 3; ++page) {
    std::string n = std::to_string(page), tif = fxtest::Scratch("p" + n + ".tif"),
                raw = fxtest::Scratch("r" + n + ".tif");
    ASSERT_EQ(fxtest::RunProgram({tool, "g3tiff", dest, n, tif}), 0) << page;
    ASSERT_EQ(fxtest::RunProgram({"tiffcp", "-c", "none", tif, raw}), 0) << page;
    std::string out;
    fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", raw, pbms[page - 1], "null:"}, &out);
    EXPECT_EQ(out, "0") << page;
    std::string info;
    ASSERT_EQ(fxtest::RunProgram({"tiffinfo", raw}, nullptr, fxtest::Scratch("info.txt")), 0);
    auto text = fxtest::ReadBytes(fxtest::Scratch("info.txt"));
    info.assign(text.begin(), text.end());
    EXPECT_NE(info.find(page == 1 ? "Resolution: 204, 196 " : "Resolution: 204, 98 "),
              std::string::npos)
        << info;
  }

  std::string err;
  EXPECT_EQ(fxtest::RunProgram({tool, "join", dest, fxtest::Scratch("none.QFF"), body}, &err), 1);
  EXPECT_NE(err.find("unable to join"), std::string::npos) << err;
  EXPECT_EQ(fxtest::RunProgram({tool, "join", dest, cover}, &err), 2);
  EXPECT_NE(err.find("qfftool join DEST COVER BODY"), std::string::npos) << err;
}
