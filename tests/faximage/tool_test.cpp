// qfftool run as a program: encoding checked by libtiff, conversions of TIFF
// and text, and its failure messages.
#include "faximage/qff_format.h"
#include "tests/faximage/support/fax_support.h"
#include "tests/faximage/support/reader_support.h"
#include "tests/faximage/support/tiff_peer.h"

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

std::string Tool() {
  // The test program lives in <build>/tests/faximage.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const char *env = std::getenv("QV_BINARY_DIR");
  std::string build = env && *env ? env : self.substr(0, self.rfind("/tests/faximage/"));
  return build + "/tools/qfftool";
}

} // namespace

TEST(QffTool, EncodeThenLibtiffGivesThePbm) {
  std::string tool = Tool();
  std::mt19937 rng(4);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back(i % 5 ? fxtest::RandomRow(rng, 216, 25) : fxtest::Row(216, 0));
  std::string pbm = fxtest::Scratch("t.pbm"), qff = fxtest::Scratch("t.QFF"),
              tif = fxtest::Scratch("t.tif"), raw = fxtest::Scratch("r.tif"),
              back = fxtest::Scratch("back.pbm");
  fxtest::WritePbm(pbm, rows, 1728);
  ASSERT_EQ(fxtest::RunProgram({tool, "encode", pbm, qff}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "g3tiff", qff, "1", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({"tiffcp", "-c", "none", tif, raw}), 0);
  std::string out;
  fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", raw, pbm, "null:"}, &out);
  EXPECT_EQ(out, "0");
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", qff, "1", back}), 0);
  EXPECT_EQ(fxtest::ReadBytes(back), fxtest::ReadBytes(pbm));
  EXPECT_NE(fxtest::RunProgram({tool, "decode", qff, "2", back}), 0);
}

// convert runs the document readers end to end: a TIFF made by ImageMagick comes
// back bit for bit, and a text of 61 lines fills two pages with either font.
TEST(QffTool, ConvertTiffAndText) {
  std::string tool = Tool();
  std::mt19937 rng(9);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < 120; ++i)
    rows.push_back(fxtest::RandomRow(rng, 216, 40));
  std::string pbm = fxtest::Scratch("c.pbm"), tif = fxtest::Scratch("c.tif"),
              qff = fxtest::Scratch("c.QFF"), back = fxtest::Scratch("c-back.pbm");
  fxtest::WritePbm(pbm, rows, 1728);
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-compress", "none", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", "tiff", "--margin", "0", tif, qff}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", qff, "1", back}), 0);
  EXPECT_EQ(fxtest::ReadBytes(back), fxtest::ReadBytes(pbm));

  std::string txt = fxtest::Scratch("letter.txt");
  {
    std::ofstream out(txt);
    for (int i = 1; i <= 61; ++i)
      out << "Line " << i << "\n";
  }
  for (const char *type : {"text", "textex"}) {
    std::string textQff = fxtest::Scratch(std::string("letter-") + type + ".QFF");
    std::vector<std::string> cmd = {tool, "convert", "--type", type, txt, textQff};
    if (std::string(type) == "textex")
      cmd.insert(cmd.end(), {"--font", "Liberation Mono,10"});
    ASSERT_EQ(fxtest::RunProgram(cmd), 0) << type;
    faximage::TQffFileHeader header;
    ASSERT_EQ(faximage::ReadQffHeader(textQff, header), 0) << type;
    EXPECT_EQ(header.PageCount, 2) << type;
  }
  EXPECT_NE(fxtest::RunProgram({tool, "convert", "--type", "tiff", txt, qff}), 0);
}

// The commands that code pages start without Qt: the dynamic loader's log of each
// run names no Qt library. Text in a system font and the viewer do load Qt, which
// shows the log would name it.
TEST(QffTool, CodecCommandsLoadNoQt) {
  std::string tool = Tool();
  std::string pbm = fxtest::Scratch("q.pbm"), qff = fxtest::Scratch("q.QFF"),
              g3 = fxtest::Scratch("q-g3.tif"), tif = fxtest::Scratch("q.tif"),
              txt = fxtest::Scratch("q.txt"), logs = fxtest::Scratch("ld-logs");
  fxtest::WritePbm(pbm, std::vector<fxtest::Row>(50, fxtest::Row(216, 0x0f)), 1728);
  std::ofstream(txt) << "A line of text\n";
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-compress", "none", tif}), 0);
  struct Case {
    std::vector<std::string> args;
    bool qt;
  } cases[] = {
      {{"encode", "--fine", pbm, qff}, false},
      {{"decode", qff, "1", fxtest::Scratch("q-back.pbm")}, false},
      {{"g3tiff", qff, "1", g3}, false},
      {{"convert", "--type", "tiff", tif, fxtest::Scratch("q-tiff.QFF")}, false},
      {{"convert", "--type", "text", txt, fxtest::Scratch("q-text.QFF")}, false},
      {{"join", fxtest::Scratch("q-join.QFF"), qff, qff}, false},
      {{"convert", "--type", "textex", txt, fxtest::Scratch("q-textex.QFF")}, true},
      {{"view", "--grab", fxtest::Scratch("q.png"), qff}, true},
  };
  for (const Case &c : cases) {
    std::string what = c.args[0] == "convert" ? "convert " + c.args[2] : c.args[0];
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    std::vector<std::string> cmd = {"env", "LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + logs + "/ld",
                                    tool};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    std::string out;
    ASSERT_EQ(fxtest::RunProgram(cmd, &out), 0) << what << ": " << out;
    std::string log;
    for (const auto &f : std::filesystem::directory_iterator(logs)) {
      auto bytes = fxtest::ReadBytes(f.path().string());
      log.append(bytes.begin(), bytes.end());
    }
    EXPECT_NE(log.find("calling init: "), std::string::npos) << what << ": no loader log";
    EXPECT_EQ(log.find("libQt6Gui.so") != std::string::npos, c.qt)
        << what << (c.qt ? " loads no Qt" : " loads Qt");
    if (!c.qt) {
      EXPECT_EQ(log.find("libQt"), std::string::npos) << what;
    }
  }
}

// A qfftool without its Qt part beside it codes pages still, and says which
// program its other commands could not start.
TEST(QffTool, WithoutItsQtPartSaysSo) {
  std::string bin = fxtest::Scratch("alone/bin"), tool = bin + "/qfftool";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(Tool(), tool, std::filesystem::copy_options::overwrite_existing);
  std::string pbm = fxtest::Scratch("alone.pbm"), qff = fxtest::Scratch("alone.QFF");
  fxtest::WritePbm(pbm, std::vector<fxtest::Row>(20, fxtest::Row(216, 0x3c)), 1728);
  EXPECT_EQ(fxtest::RunProgram({tool, "encode", pbm, qff}), 0);
  std::string helper =
      (std::filesystem::canonical(bin).parent_path() / "libexec/quorvafax/qfftool-qt").string();
  for (std::vector<std::string> args :
       {std::vector<std::string>{"view", qff},
        {"print", "--pdf", fxtest::Scratch("a.pdf"), qff},
        {"convert", "--type", "textex", pbm, fxtest::Scratch("a.QFF")}}) {
    args.insert(args.begin(), tool);
    std::string out;
    EXPECT_EQ(fxtest::RunProgram(args, &out), 1) << args[1];
    EXPECT_EQ(out, "qfftool: " + helper + ": cannot start (No such file or directory)\n")
        << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(fxtest::Scratch("a.QFF")));
}

// Each failure is one line naming the file and what really happened; the output is
// never the input; the converter's own left margin applies unless one is given.
TEST(QffTool, FailuresNameTheFileAndTheCause) {
  std::string tool = Tool();
  std::string dir = fxtest::Scratch("tooldir"), txt = fxtest::Scratch("in.txt"),
              link = fxtest::Scratch("in-link.QFF"), out = fxtest::Scratch("o.QFF");
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(txt);
    for (int i = 1; i <= 200; ++i)
      f << "Line " << i << " of a letter that is long enough to fill pages\n";
  }
  const auto original = fxtest::ReadBytes(txt);
  std::string four = fxtest::Scratch("four.QFF"), one = fxtest::Scratch("one.QFF");
  ASSERT_EQ(fxtest::ConvertPages(std::vector<fxtest::Page>(4, {{fxtest::Row(216, 0)}}), four), 0);
  ASSERT_EQ(fxtest::ConvertPages({{{fxtest::Row(216, 0)}}}, one), 0);
  std::filesystem::remove(link); // left by an earlier round of a repeated run
  std::filesystem::create_symlink(txt, link);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"convert", "--type", "text", dir, out}, dir + ": is a folder, not a file"},
      {{"convert", "--type", "bmp", fxtest::Scratch("none.bmp"), out},
       fxtest::Scratch("none.bmp") + ": File not found"},
      {{"convert", "--type", "tiff", txt, out},
       txt + ": Unsupported graphics file format (TIFF: 1-bit, uncompressed or PackBits"},
      {{"convert", "--type", "text", txt, txt}, txt + ": The output file is the input file"},
      {{"convert", "--type", "text", txt, link}, link + ": The output file is the input file"},
      {{"convert", "--type", "text", txt, dir + "/no/such/o.QFF"},
       dir + "/no/such/o.QFF: File not found"},
      {{"decode", fxtest::Scratch("none.QFF"), "1", out},
       fxtest::Scratch("none.QFF") + ": File not found"},
      {{"decode", four, "5", out}, four + ": the file has 4 pages; there is no page 5"},
      {{"g3tiff", four, "0", out}, four + ": the file has 4 pages; there is no page 0"},
      {{"decode", one, "2", out}, one + ": the file has 1 page; there is no page 2"},
      {{"decode", txt, "1", out}, txt + ": File is not an QFF file"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string said;
    EXPECT_EQ(fxtest::RunProgram(argv, &said), 1) << c.message;
    EXPECT_EQ(said.rfind("qfftool: " + c.message, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(fxtest::ReadBytes(txt), original);
  }

  // A file size limit gives the write error, not a killed tool, and leaves no file.
  std::string said;
  EXPECT_EQ(fxtest::RunProgram({"sh", "-c", "ulimit -f 4 && exec \"$0\" \"$@\"", tool, "convert",
                                "--type", "text", txt, out},
                               &said),
            1);
  EXPECT_EQ(said, "qfftool: " + out + ": Disk is full\n");
  EXPECT_FALSE(fxtest::Exists(out));

  // Without --margin the converter's 50 white pixels come first, before an image
  // of 1000 pixels centred in the rest: (1728 - 1000) / 16 bytes.
  std::string pbm = fxtest::Scratch("dot.pbm"), tif = fxtest::Scratch("dot.tif"),
              back = fxtest::Scratch("dot-back.pbm");
  fxtest::Row dot(125, 0);
  dot[0] = 0x80;
  fxtest::WritePbm(pbm, {dot}, 1000);
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-compress", "none", tif}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", "tiff", tif, out}), 0);
  ASSERT_EQ(fxtest::RunProgram({tool, "decode", out, "1", back}), 0);
  auto rows = fxtest::ReadPbm(back);
  ASSERT_FALSE(rows.empty());
  fxtest::Row shifted(216, 0);
  shifted[51] = 0x20; // pixel 50 + 360
  EXPECT_EQ(rows[0], shifted);
}

// A page takes the resolution its file states: about 196 lines per inch gives fine
// pages, about 98 standard, any other density is scaled to the nearer one so the
// page keeps its length, and --fine wins over the file. ImageMagick writes each
// type without a density and at 204x196 dpi; the other densities are set in the
// fields it wrote (TIFF's by libtiff's tiffset). Each source row carries its number
// in its first 16 pixels, so every coded line shows which row it came from.
TEST(QffTool, ConvertTakesThePagesResolutionFromTheFile) {
  std::string tool = Tool();
  constexpr int kRows = 120;
  std::mt19937 rng(12);
  std::vector<fxtest::Row> rows;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(fxtest::RandomRow(rng, 216, 40));
    rows.back()[0] = uint8_t(i >> 8);
    rows.back()[1] = uint8_t(i);
  }
  std::string pbm = fxtest::Scratch("res.pbm"), gif = fxtest::Scratch("res.gif");
  fxtest::WritePbm(pbm, rows, 1728);
  // ImageMagick writes a 1-bit PCX only from a two-colour palette image.
  ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-negate", gif}), 0);
  for (std::string ext : {"tif", "pcx", "bmp"})
    for (bool fine : {false, true}) {
      std::vector<std::string> make = {"convert-im6.q16", ext == "pcx" ? gif : pbm};
      if (fine)
        make.insert(make.end(), {"-units", "PixelsPerInch", "-density", "204x196"});
      if (ext != "pcx")
        make.insert(make.end(), {"-type", "bilevel", "-compress", "none"});
      make.push_back(fxtest::Scratch(std::string(fine ? "res-fine." : "res-none.") + ext));
      ASSERT_EQ(fxtest::RunProgram(make), 0) << ext;
    }
  // The vertical density where ImageMagick put it: PCX dots per inch at 14, BMP
  // pixels per metre at 42 (both little-endian).
  auto setDensity = [](const std::string &path, size_t at, int bytes, uint32_t was, uint32_t v) {
    auto data = fxtest::ReadBytes(path);
    uint32_t stored = 0;
    for (int i = 0; i < bytes; ++i)
      stored |= uint32_t(data[at + size_t(i)]) << (8 * i);
    EXPECT_LE(std::max(stored, was) - std::min(stored, was), 1u) << path;
    for (int i = 0; i < bytes; ++i)
      data[at + size_t(i)] = uint8_t(v >> (8 * i));
    fxtest::WriteBytes(path, data);
  };
  struct Case {
    const char *ext;
    const char *density; // "": none; "fine": ImageMagick's 204x196; else lines per inch, or
                         // per centimetre ending in "cm"
    bool fineOption;
    bool fine;
    size_t lines;
  } cases[] = {
      {"tif", "fine", false, true, 120}, {"tif", "98", false, false, 120},
      {"tif", "200", false, true, 120},  {"tif", "77.17cm", false, true, 120},
      {"tif", "300", false, true, 78},   {"tif", "72", false, false, 163},
      {"tif", "", false, false, 120},    {"tif", "98", true, true, 120},
      {"tif", "300", true, true, 120},   {"pcx", "fine", false, true, 120},
      {"pcx", "150", false, true, 157},  {"pcx", "", false, false, 120},
      {"bmp", "fine", false, true, 120}, {"bmp", "96", false, false, 120},
      {"bmp", "50", false, false, 235},  {"bmp", "fine", true, true, 120},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + c.density + (c.fineOption ? " --fine" : ""));
    std::string ext = c.ext, density = c.density;
    std::string name = fxtest::Scratch("res" + std::to_string(++n) + "." + ext),
                qff = fxtest::Scratch("res" + std::to_string(n) + ".QFF");
    std::string from = fxtest::Scratch((density.empty() ? "res-none." : "res-fine.") + ext);
    fxtest::WriteBytes(name, fxtest::ReadBytes(from));
    if (!density.empty() && density != "fine") {
      bool cm = density.find("cm") != std::string::npos;
      double value = std::atof(density.c_str());
      if (ext == "tif") {
        ASSERT_EQ(fxtest::RunProgram(
                      {"tiffset", "-s", "283", density.substr(0, density.find('c')), name}),
                  0);
        ASSERT_EQ(fxtest::RunProgram({"tiffset", "-s", "296", cm ? "3" : "2", name}), 0);
        // The unit holds for both densities: 204 pixels per inch across stays.
        if (cm) {
          ASSERT_EQ(fxtest::RunProgram({"tiffset", "-s", "282", "80.31", name}), 0);
        }
      } else if (ext == "pcx") {
        setDensity(name, 14, 2, 196, uint32_t(value));
      } else {
        setDensity(name, 42, 4, 7716, uint32_t(std::lround(value / 0.0254)));
      }
    }
    std::string type = ext == "tif" ? "tiff" : ext;
    std::vector<std::string> cmd = {tool, "convert", "--type", type, "--margin", "0", name, qff};
    if (c.fineOption)
      cmd.push_back("--fine");
    ASSERT_EQ(fxtest::RunProgram(cmd), 0);
    faximage::TQffPageHeader page;
    ASSERT_EQ(faximage::ReadQffPageHeader(qff, 1, page), 0);
    EXPECT_EQ((page.Flags & faximage::pfHighRes) != 0, c.fine);
    auto pages = fxtest::DecodeAllPages(qff);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size(), c.lines);
    // Rows keep their order; scaled down no run of rows is skipped, scaled up no
    // row is repeated more than the density asks, and the page reaches the end.
    int last = -1, repeats = 0;
    size_t step = (kRows + c.lines - 1) / c.lines, most = (c.lines + kRows - 1) / kRows;
    for (const fxtest::Row &line : pages[0]) {
      ASSERT_EQ(line.size(), 216u);
      int source = line[0] << 8 | line[1];
      ASSERT_LT(source, kRows);
      ASSERT_GE(source, last);
      EXPECT_LE(size_t(source - last), source == last ? 0 : step);
      repeats = source == last ? repeats + 1 : 1;
      EXPECT_LE(size_t(repeats), most);
      EXPECT_EQ(line, rows[size_t(source)]);
      last = source;
    }
    EXPECT_GE(size_t(last) + step, size_t(kRows));
  }
}

namespace {

bool Black(const fxtest::Row &row, uint32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

// Pixels of the colour of pixel x in a row of width, from x on in steps of step.
uint32_t RunFrom(const fxtest::Row &row, uint32_t width, uint32_t x, int step) {
  uint32_t n = 0;
  bool colour = Black(row, x);
  for (int64_t i = x; i >= 0 && i < int64_t(width) && Black(row, uint32_t(i)) == colour; i += step)
    ++n;
  return n;
}

// The box of the black pixels of rows between columns from and to (both excluded).
struct Box {
  uint32_t width = 0, height = 0;
};
Box InkBetween(const std::vector<fxtest::Row> &rows, uint32_t from, uint32_t to) {
  uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
  for (uint32_t y = 0; y < rows.size(); ++y)
    for (uint32_t x = from + 1; x < to; ++x)
      if (Black(rows[y], x)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return left > right ? Box{} : Box{right - left + 1, bottom - top + 1};
}

} // namespace

// An image page keeps all of its content: its density across is honoured as the
// one down is, an image wider than the line is scaled to it (its rows alike),
// and the text margin (50 by default) makes room for it. Each input, made by
// ImageMagick, has a solid bar at its left and right edges and a disc in the
// middle, round at the density it states. Our decoder and libtiff read the page
// alike; on every line both bars are whole and the image's whole width is
// there, and the disc stays round.
TEST(QffTool, ImagesKeepTheirWholePage) {
  std::string tool = Tool();
  struct Case {
    const char *name, *type, *file;
    uint32_t width, height, dpiX, dpiY;
    uint32_t bar, rx, ry; // pixels of the source
    uint32_t placed;      // pixels across on the line
    bool fine;
  } cases[] = {
      {"300-dpi A4 BMP", "bmp", "a4.bmp", 2480, 3508, 300, 300, 24, 600, 600, 1686, true},
      {"full-width standard TIFF", "tiff", "full.tif", 1728, 1100, 204, 98, 16, 400, 192, 1728,
       false},
      {"B4 TIFF", "tiff", "b4.tif", 2048, 2400, 204, 196, 16, 600, 576, 1728, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = fxtest::Scratch(c.file), qff = fxtest::Scratch("whole.QFF"),
                pbm = fxtest::Scratch("whole.pbm");
    std::vector<fxtest::Row> source(c.height, fxtest::Row((c.width + 7) / 8, 0));
    const int64_t cx = c.width / 2, cy = c.height / 2, rx = c.rx, ry = c.ry;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        int64_t dx = x - cx, dy = y - cy;
        if (x < c.bar || x >= c.width - c.bar ||
            dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry)
          source[y][x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    fxtest::WritePbm(pbm, source, c.width);
    auto n = [](uint32_t v) { return std::to_string(v); };
    bool bmp = std::string(c.type) == "bmp";
    ASSERT_EQ(fxtest::RunProgram({"convert-im6.q16", pbm, "-units", "PixelsPerInch", "-density",
                                  n(c.dpiX) + "x" + n(c.dpiY), "-type", "bilevel", "-compress",
                                  "none", bmp ? "BMP3:" + in : in}),
              0);
    if (bmp) { // a 1-bit BMP of the width and density meant
      auto head = fxtest::ReadBytes(in);
      ASSERT_GT(head.size(), 54u);
      EXPECT_EQ(head[28], 1);
      EXPECT_EQ(head[18] | head[19] << 8, int(c.width));
      EXPECT_NEAR((head[38] | head[39] << 8) * 0.0254, c.dpiX, 0.5);
    }
    Box disc = InkBetween(source, c.bar, c.width - c.bar - 1);
    ASSERT_EQ(disc.width, 2 * c.rx + 1);

    ASSERT_EQ(fxtest::RunProgram({tool, "convert", "--type", c.type, in, qff}), 0);
    faximage::TQffPageHeader header;
    ASSERT_EQ(faximage::ReadQffPageHeader(qff, 1, header), 0);
    EXPECT_EQ((header.Flags & faximage::pfHighRes) != 0, c.fine);
    EXPECT_EQ(header.Flags & faximage::pfWide, 0);
    auto pages = fxtest::DecodeAllPages(qff);
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<fxtest::Row> &rows = pages[0];
    // The rows as the density down says, shrunk as the columns were to fit the line.
    double linesPerRow =
        (c.fine ? 196.0 : 98.0) / c.dpiY * c.placed / std::round(c.width * 204.0 / c.dpiX);
    EXPECT_NEAR(double(rows.size()), c.height * linesPerRow, 1);
    int errors = 0;
    auto libtiff = fxtest::LibtiffDecode(fxtest::RecordPayload(fxtest::ReadBytes(qff), 1), 1728,
                                         uint32_t(rows.size()), errors);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(libtiff == rows);

    // The bars as the page shows them: the image's first and last columns,
    // scaled as it was, on every line, and nothing past the line.
    const double across = double(c.placed) / c.width;
    const double bar = c.bar * across;
    uint32_t first = 0, last = 0, bad = 0;
    for (uint32_t y = 0; y < rows.size() && bad < 3; ++y) {
      const fxtest::Row &row = rows[y];
      uint32_t x0 = 0, x1 = 1727;
      while (x0 < 1728 && !Black(row, x0))
        ++x0;
      while (x1 > 0 && !Black(row, x1))
        --x1;
      if (y == 0)
        first = x0, last = x1;
      bool whole = x0 == first && x1 == last && x1 - x0 + 1 == c.placed &&
                   std::abs(RunFrom(row, 1728, x0, 1) - bar) <= 1 &&
                   std::abs(RunFrom(row, 1728, x1, -1) - bar) <= 1;
      if (!whole) {
        ADD_FAILURE() << "line " << y << ": ink from " << x0 << " to " << x1 << ", bars of "
                      << RunFrom(row, 1728, x0, 1) << " and " << RunFrom(row, 1728, x1, -1);
        ++bad;
      }
    }

    // The disc: its size as scaled, and as wide on paper as it is high.
    Box shown = InkBetween(rows, first + uint32_t(bar) + 1, last - uint32_t(bar) - 1);
    const double high = shown.height * 204.0 / (c.fine ? 196 : 98);
    EXPECT_NEAR(shown.width, disc.width * across, 2);
    EXPECT_NEAR(shown.height, disc.height * linesPerRow, 2);
    EXPECT_NEAR(shown.width, high, 2) << "disc " << shown.width << " x " << shown.height;
  }
}
