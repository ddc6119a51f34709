// Fax pages for the real-time tests: source images, fax TIFFs made of them by
// ImageMagick, and the comparison of received QFF pages with their sources
// through qfftool, libtiff and ImageMagick.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faximage/qff_format.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/qff_bytes.h"

namespace faxtest {

inline constexpr int kWidth = 1728;

using qvtest::ReadFile;

inline std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

inline int RunTool(const std::vector<std::string> &args, const std::string &out) {
  // A loaded machine may keep a tool waiting for a long time.
  return qvtest::Child(args, out).Wait(120000);
}

// The last lines of a log, for a failure's message.
inline std::string Tail(const std::string &path, size_t lines = 60) {
  std::string text = ReadFile(path);
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n)
    at = text.rfind('\n', at - 1);
  return path + ":\n" + (at == std::string::npos ? text : text.substr(at + 1));
}

struct TSourcePage {
  std::string pbm;
  bool fine;
};

// A page of bars and blocks that differ by seed (a few seconds of data at
// 14400 bit/s), as a binary PBM.
inline void WritePbm(const std::string &path, int seed, int rows, int width = kWidth) {
  std::string bits;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width / 8; ++x) {
      bool black = ((x / (3 + seed)) % 2 == 0 && (y / 10) % 3 == seed % 3) ||
                   (y > 100 + seed * 10 && y < 140 && x > 20 && x < 60 + seed * 10);
      bits += char(black ? 0xFF : 0x00);
    }
  std::ofstream(path, std::ios::binary) << "P4\n" << width << " " << rows << "\n" << bits;
}

// A fax TIFF of the given pages, each made by ImageMagick at its own
// resolution and joined by tiffcp; the sources in pages.
inline std::string MakeTiff(const std::string &dir, const std::vector<bool> &fine,
                            std::vector<TSourcePage> &pages) {
  std::vector<std::string> join = {"tiffcp"};
  for (size_t p = 0; p < fine.size(); ++p) {
    std::string base = dir + "src" + std::to_string(p + 1);
    WritePbm(base + ".pbm", int(p), fine[p] ? 360 : 240);
    pages.push_back({base + ".pbm", fine[p]});
    EXPECT_EQ(RunTool({"convert-im6.q16", base + ".pbm", "-units", "PixelsPerInch", "-density",
                       fine[p] ? "204x196" : "204x98", "-compress", "Fax", base + ".tif"},
                      dir + "convert.out"),
              0)
        << ReadFile(dir + "convert.out");
    join.push_back(base + ".tif");
  }
  std::string tiff = dir + "send.tif";
  join.push_back(tiff);
  EXPECT_EQ(RunTool(join, dir + "tiffcp.out"), 0) << ReadFile(dir + "tiffcp.out");
  return tiff;
}

// The coded data of a page of the given rows of bars (about 40 bytes a row),
// by our encoder, without its QFF headers.
inline std::string PageOfRows(const std::string &path, int seed, int rows) {
  std::string dir = qvtest::ScratchDir();
  std::string pbm = path + ".pbm", one = path + ".one";
  WritePbm(pbm, seed, rows);
  EXPECT_EQ(RunTool({Tool("qfftool"), "encode", pbm, one}, dir + "enc.out"), 0)
      << ReadFile(dir + "enc.out");
  return ReadFile(one).substr(faximage::qffFirstPageOffset);
}

// A QFF document of the given pages, each made by our encoder from a known
// image (seeds from firstSeed; fine pages 300 rows, standard ones 200) of the
// given width, at its own resolution; the sources are added to sources.
inline std::string MakeQff(const std::string &path, const std::vector<bool> &fine, int firstSeed,
                           std::vector<TSourcePage> &sources, int width = kWidth) {
  std::string dir = qvtest::ScratchDir();
  std::string pages;
  for (size_t p = 0; p < fine.size(); ++p) {
    int seed = firstSeed + int(p);
    std::string base = dir + "src" + std::to_string(seed + 1);
    WritePbm(base + ".pbm", seed, fine[p] ? 300 : 200, width);
    sources.push_back({base + ".pbm", fine[p]});
    std::vector<std::string> args = {Tool("qfftool"), "encode", base + ".pbm", base + ".QFF"};
    if (fine[p])
      args.insert(args.begin() + 2, "--fine");
    EXPECT_EQ(RunTool(args, dir + "enc.out"), 0) << ReadFile(dir + "enc.out");
    pages += ReadFile(base + ".QFF").substr(faximage::qffFirstPageOffset);
  }
  qvtest::WriteFile(path, QffFileBytes(uint16_t(fine.size()), pages));
  return path;
}

// Page p (0-based) of the far end's TIFF is its source, at its resolution,
// below the rows our sender puts above it.
inline void ExpectFarEndPage(const std::string &tiff, int p, const TSourcePage &src,
                             int leadInRows) {
  SCOPED_TRACE("far-end page " + std::to_string(p + 1));
  std::string dir = qvtest::ScratchDir();
  std::string page = tiff + "[" + std::to_string(p) + "]";
  std::string got = dir + "far" + std::to_string(p) + ".pbm";
  ASSERT_EQ(RunTool({"convert-im6.q16", page, "-chop", "0x" + std::to_string(leadInRows), got},
                    dir + "far.out"),
            0)
      << ReadFile(dir + "far.out");
  RunTool({"compare-im6.q16", "-metric", "AE", got, src.pbm, "null:"}, dir + "cmp.out");
  EXPECT_EQ(ReadFile(dir + "cmp.out"), "0");
  RunTool({"identify-im6.q16", "-units", "PixelsPerInch", "-format", "%x,%y", page},
          dir + "res.out");
  EXPECT_EQ(ReadFile(dir + "res.out"), src.fine ? "204,196" : "204,98");
}

// Page p (1-based) of a received QFF file equals its source, at its
// resolution, below the white rows a sender of ours puts at the top.
inline void ExpectPageEquals(const std::string &qff, int p, const TSourcePage &src,
                             int leadInRows = 0) {
  SCOPED_TRACE("page " + std::to_string(p));
  std::string dir = qvtest::ScratchDir();
  std::string g3 = dir + "got" + std::to_string(p) + ".tif";
  std::string plain = dir + "plain" + std::to_string(p) + ".tif";
  ASSERT_EQ(RunTool({Tool("qfftool"), "g3tiff", qff, std::to_string(p), g3}, dir + "g3.out"), 0)
      << ReadFile(dir + "g3.out");
  ASSERT_EQ(RunTool({"tiffcp", "-c", "none", g3, plain}, dir + "plain.out"), 0)
      << ReadFile(dir + "plain.out");
  std::string image = plain;
  if (leadInRows > 0) {
    image = dir + "chopped" + std::to_string(p) + ".pbm";
    ASSERT_EQ(RunTool({"convert-im6.q16", plain, "-chop", "0x" + std::to_string(leadInRows), image},
                      dir + "chop.out"),
              0)
        << ReadFile(dir + "chop.out");
  }
  RunTool({"compare-im6.q16", "-metric", "AE", image, src.pbm, "null:"}, dir + "cmp.out");
  EXPECT_EQ(ReadFile(dir + "cmp.out"), "0");
  RunTool({"tiffinfo", plain}, dir + "info.out");
  EXPECT_NE(
      ReadFile(dir + "info.out")
          .find(src.fine ? "Resolution: 204, 196 pixels/inch" : "Resolution: 204, 98 pixels/inch"),
      std::string::npos)
      << ReadFile(dir + "info.out");
}

inline faximage::TQffFileHeader FileHeader(const std::string &qff) {
  std::string bytes = ReadFile(qff);
  if (bytes.size() < faximage::qffFileHeaderSize)
    return {};
  return faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
}

} // namespace faxtest
