// A wide (2048-pixel, B4) test page for real-time runs through a modem on a
// pseudo-terminal, and its check by independent decoders: fax2tiff decodes
// coded line data at 2048 pixels, ImageMagick compares with the source image.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faximage/qff_format.h"
#include "tests/common/child_process.h"
#include "tests/common/file_io.h"

namespace widetest {

constexpr int kWidth = 2048, kRows = 120;

inline std::string Tool(const std::string &name) {
  return std::string(std::getenv("QV_BINARY_DIR")) + "/tools/" + name;
}

// The source image as a binary PBM: bars all across and a block beyond pixel
// 1728, which a 1728-pixel line cannot hold.
inline void WriteSourcePbm(const std::string &path) {
  std::string bits;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth / 8; ++x) {
      bool black = ((x / 5) % 2 == 0 && (y / 10) % 3 == 0) || (y > 40 && y < 90 && x > 224);
      bits += char(black ? 0xFF : 0x00);
    }
  std::ofstream(path, std::ios::binary) << "P4\n" << kWidth << " " << kRows << "\n" << bits;
}

// Starts a modem program at link and waits (bounded) for the link to appear.
inline std::unique_ptr<qvtest::Child> StartModem(const std::string &program,
                                                 const std::string &link,
                                                 std::vector<std::string> args,
                                                 const std::string &outFile) {
  args.insert(args.begin(), {program, link});
  auto child = std::make_unique<qvtest::Child>(args, outFile);
  for (int i = 0; i < 250 && access(link.c_str(), F_OK) != 0; ++i)
    poll(nullptr, 0, 20);
  return child;
}

// Rows of a binary PBM file (1 = black), each kWidth / 8 bytes; empty when
// the file is no PBM of kWidth pixels.
inline std::vector<std::string> PbmRows(const std::string &path) {
  std::string bytes = qvtest::ReadFile(path);
  int width = 0, height = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P4 %d %d%n", &width, &height, &used) != 2 || width != kWidth)
    return {};
  size_t at = static_cast<size_t>(used) + 1, stride = kWidth / 8;
  std::vector<std::string> rows;
  for (int y = 0; y < height && at + stride <= bytes.size(); ++y, at += stride)
    rows.push_back(bytes.substr(at, stride));
  return rows;
}

// Coded data up to the end of its RTC (six EOLs in a row): a receiver reads
// no further, and what a modem passes on after it belongs to no page.
inline std::string UpToRtc(const std::string &data) {
  int zeros = 0, eols = 0;
  bool afterEol = false; // no 1 bit since the last EOL
  for (size_t i = 0; i < data.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      if (!((static_cast<uint8_t>(data[i]) >> bit) & 1)) {
        ++zeros;
        continue;
      }
      if (zeros >= 11) {
        eols = afterEol ? eols + 1 : 1;
        afterEol = true;
        if (eols == 6)
          return data.substr(0, i + 1);
      } else {
        afterEol = false; // a run code
      }
      zeros = 0;
    }
  return data;
}

// Compares a fax image (a TIFF, or coded line data when raw, decoded up to its
// RTC by fax2tiff at 2048 pixels; read by libtiff's tifftopnm) with the source PBM:
// its rows must be the source's rows in order with nothing but white rows
// before and after them (a sender's lead-in, the end-of-page codes). Empty
// when they are; else what differs.
inline std::string CompareWithSource(const std::string &image, bool raw, const std::string &source,
                                     const std::string &work) {
  std::string tif = image;
  if (raw) {
    tif = work + ".tif";
    qvtest::WriteFile(work + ".g3", UpToRtc(qvtest::ReadFile(image)));
    if (qvtest::Child({"fax2tiff", "-X", std::to_string(kWidth), "-o", tif, work + ".g3"},
                      work + ".f2t")
            .Wait(30000) != 0)
      return "fax2tiff: " + qvtest::ReadFile(work + ".f2t");
  }
  if (qvtest::Child({"sh", "-c", "tifftopnm '" + tif + "' > '" + work + ".pbm'"}, work + ".t2p")
          .Wait(30000) != 0)
    return "tifftopnm: " + qvtest::ReadFile(work + ".t2p");
  std::vector<std::string> got = PbmRows(work + ".pbm"), want = PbmRows(source);
  const std::string white(kWidth / 8, '\0');
  size_t first = 0;
  while (first < got.size() && got[first] == white)
    ++first;
  if (want.empty() || got.size() < first + want.size())
    return "the image has " + std::to_string(got.size()) + " rows, " + std::to_string(first) +
           " of them white before the first black one";
  // The source starts with a black row; its white rows at the end may merge with the fill.
  for (size_t y = 0; y < want.size(); ++y)
    if (got[first + y] != want[y])
      return "row " + std::to_string(y) + " of the source differs";
  for (size_t y = first + want.size(); y < got.size(); ++y)
    if (got[y] != white)
      return "row " + std::to_string(y) + " after the image is not white";
  return "";
}

// The only page of a QFF file as stored: its flags and its data; false when
// the file holds no single page.
inline bool OnlyPage(const std::string &file, uint16_t &flags, std::string &data) {
  std::string bytes = qvtest::ReadFile(file);
  if (bytes.size() < faximage::qffFileHeaderSize + faximage::qffPageHeaderSize)
    return false;
  auto header = faximage::UnpackFileHeader(reinterpret_cast<const uint8_t *>(bytes.data()));
  if (header.PageCount != 1 || header.FirstPageOffset + faximage::qffPageHeaderSize > bytes.size())
    return false;
  auto page = faximage::UnpackPageHeader(
      reinterpret_cast<const uint8_t *>(bytes.data() + header.FirstPageOffset));
  flags = page.Flags;
  data = bytes.substr(header.FirstPageOffset + faximage::qffPageHeaderSize, page.DataLength);
  return true;
}

// The file named by qvfax receive's "name" line; empty when none.
inline std::string ReceivedFile(const std::string &out) {
  size_t name = out.find("name ");
  return name == std::string::npos ? "" : out.substr(name + 5, out.find('\n', name) - name - 5);
}

// qvfax sends the QFF file qff through COM port (Class fclass) in one attempt;
// true when it reports the page sent.
inline bool SendWithQvfax(const std::string &dir, const std::string &port,
                          const std::string &fclass, const std::string &qff) {
  qvtest::Child qvfax({Tool("qvfax"), "send", "--port", port, "--to", "5550200", qff, "--class",
                       fclass, "--attempts", "1"},
                      dir + "qvfax.out");
  EXPECT_EQ(qvfax.Wait(120000), 0) << qvtest::ReadFile(dir + "qvfax.out");
  std::string out = qvtest::ReadFile(dir + "qvfax.out");
  EXPECT_NE(out.find("result=0 \"OK\" pages=1"), std::string::npos) << out;
  return out.find("result=0 \"OK\" pages=1") != std::string::npos;
}

// qvfax receives one fax in Class 1 on COM port into dir/rx/; the file must
// hold one wide page whose lines are the source image.
inline void ReceiveWithQvfax(const std::string &dir, const std::string &port) {
  std::string rx = dir + "rx/";
  ASSERT_EQ(mkdir(rx.c_str(), 0700), 0);
  qvtest::Child qvfax({Tool("qvfax"), "receive", "--port", port, "--dir", rx, "--class", "1",
                       "--one-fax", "--exit-on-error", "--time-limit", "100"},
                      dir + "qvfax.out");
  ASSERT_EQ(qvfax.Wait(120000), 0) << qvtest::ReadFile(dir + "qvfax.out");
  std::string out = qvtest::ReadFile(dir + "qvfax.out");
  EXPECT_NE(out.find("result=0 \"OK\" pages=1"), std::string::npos) << out;
  uint16_t flags = 0;
  std::string data;
  ASSERT_TRUE(OnlyPage(ReceivedFile(out), flags, data)) << out;
  EXPECT_EQ(flags, faximage::pfWide);
  qvtest::WriteFile(dir + "stored.raw", data);
  EXPECT_EQ(CompareWithSource(dir + "stored.raw", true, dir + "src.pbm", dir + "stored"), "");
}

} // namespace widetest
