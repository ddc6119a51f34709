// Ghostscript-made documents and references, and QFF pages read by libtiff.
#include "tests/printdriver/support/gs_fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faximage/qff_format.h"
#include "platform/byte_order.h"
#include "platform/run_program.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tests/faximage/support/tiff_peer.h"

namespace pdtest {

// Each page's caption moves 40 points down, its diagonal's end 50 points up and its box 30 points
// right, so no two pages render alike. For page 2 of 3 that puts "Fax page 2 of 3" at y 620, ends
// the line at (559, 300) and starts the box at x 160.
std::string SamplePostScript(int pages) {
  std::ostringstream ps;
  ps << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n";
  for (int p = 1; p <= pages; ++p) {
    ps << "%%Page: " << p << " " << p << "\n"
       << "/Helvetica findfont 28 scalefont setfont\n"
       << "72 " << 700 - 40 * p << " moveto (Fax page " << p << " of " << pages << ") show\n"
       << "4 setlinewidth 36 100 moveto 559 " << 200 + 50 * p << " lineto stroke\n"
       << (100 + 30 * p) << " 300 120 80 rectfill\n"
       << "0 0 3 842 rectfill 592 0 20 842 rectfill\n" // edge marks
       // Colours, which reach the fax as halftoned grey.
       << "0.9 0.2 0.1 setrgbcolor 72 150 60 50 rectfill 0.2 0.6 0.9 setrgbcolor "
       << "142 150 60 50 rectfill 0.3 0.8 0.3 setrgbcolor 212 150 60 50 rectfill 0 setgray\n"
       << "showpage\n";
  }
  ps << "%%EOF\n";
  return ps.str();
}

// The PostScript is written to pdfPath + ".ps" next to the PDF, and Ghostscript converts it on A4
// paper with -dSAFER.
bool MakePdf(const std::string &postScript, const std::string &pdfPath) {
  std::string ps = pdfPath + ".ps";
  qvtest::WriteFile(ps, postScript);
  auto r = platform::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                 "-sPAPERSIZE=a4", "-o", pdfPath, ps});
  // The temporary is removed before the exit code is looked at, so a failed run leaves no .ps
  // behind either.
  std::remove(ps.c_str());
  return r.ExitCode == 0;
}

// Treats folder as a home and writes the same fontconfig text to both the ~/.fonts.conf and XDG
// locations. That text adds folder/.fonts, rejects the system DejaVu files and renames any scanned
// Liberation Mono to DejaVu Sans Book. The copies are named DejaVuSans.ttf. copy_file's default
// options fail on an existing target, so folder must not already hold them.
bool PlantFonts(const std::string &folder) {
  namespace fs = std::filesystem;
  const std::string font = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  // Returns before creating anything, so a caller can skip its test without cleaning up.
  if (!fs::exists(font))
    return false;
  const std::string config =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      "<dir>" +
      folder +
      "/.fonts</dir>\n"
      "<selectfont><rejectfont><glob>/usr/share/fonts/truetype/dejavu/*</glob></rejectfont>"
      "</selectfont>\n<match target=\"scan\"><test name=\"family\"><string>Liberation Mono"
      "</string></test><edit name=\"family\" mode=\"assign\"><string>DejaVu Sans</string></edit>"
      "<edit name=\"style\" mode=\"assign\"><string>Book</string></edit></match>\n"
      "</fontconfig>\n";
  for (const char *sub :
       {"/.fonts", "/.config/fontconfig", "/.local/share/fonts", "/.cache/fontconfig"})
    fs::create_directories(folder + sub);
  fs::copy_file(font, folder + "/.fonts/DejaVuSans.ttf");
  fs::copy_file(font, folder + "/.local/share/fonts/DejaVuSans.ttf");
  qvtest::WriteFile(folder + "/.fonts.conf", config);
  qvtest::WriteFile(folder + "/.config/fontconfig/fonts.conf", config);
  return true;
}

// Both runs write raw PBM to stdout at 204x196 with only PATH and HOME set. The first run uses
// folder as home and the second uses cleanHome.
bool FontsFoolGhostscript(const std::string &folder, const std::string &cleanHome,
                          const std::string &document) {
  std::string pages[2];
  for (int i = 0; i < 2; ++i) {
    platform::TRunOptions run;
    run.Environment =
        std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + (i ? cleanHome : folder)};
    pages[i] = platform::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pbmraw", "-r204x196", "-sOutputFile=-", document},
                                    run)
                   .Stdout;
  }
  // Empty output from either run gives false, so a Ghostscript failure never counts as being
  // fooled.
  return !pages[0].empty() && !pages[1].empty() && pages[0] != pages[1];
}

// Ghostscript writes each page to ref-0001.pbm, ref-0002.pbm and so on in the scratch folder. They
// are then read in order until the first missing number, and each is deleted after reading.
// -dFIXEDMEDIA with -dFitPage scales the document to the chosen paper.
std::vector<TBitmap> GhostscriptPages(const std::string &document, bool fine, bool letter) {
  std::string pattern = qvtest::ScratchDir() + "ref-%04d.pbm";
  auto r = platform::RunProgram(
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dUseFastColor=true", "-sDEVICE=pbmraw",
       fine ? "-r204x196" : "-r204x98", letter ? "-sPAPERSIZE=letter" : "-sPAPERSIZE=a4",
       "-dFIXEDMEDIA", "-dFitPage", "-sOutputFile=" + pattern, document});
  std::vector<TBitmap> pages;
  for (int n = 1;; ++n) {
    char name[64];
    std::snprintf(name, sizeof(name), "ref-%04d.pbm", n);
    std::string path = qvtest::ScratchDir() + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
      break;
    // "P4", then width and height with '#' comment lines between them.
    std::vector<unsigned> numbers;
    std::string token;
    // Tokens are read until two numbers are found. "P4" is skipped, and a token starting with '#'
    // discards the rest of its line.
    while (numbers.size() < 2 && in >> token) {
      if (token[0] == '#')
        std::getline(in, token);
      else if (token != "P4")
        numbers.push_back(unsigned(std::stoul(token)));
    }
    // Skips the single whitespace byte between the height and the bitmap data.
    in.get();
    // A header without both numbers yields a 0x0 page, which is still appended.
    unsigned w = numbers.size() == 2 ? numbers[0] : 0, h = numbers.size() == 2 ? numbers[1] : 0;
    TBitmap page;
    page.width = w;
    for (unsigned y = 0; y < h; ++y) {
      // Rows are padded to whole bytes: a width of 1686 reads 211 bytes per row, and the last 2
      // bits are filler.
      Row row((w + 7) / 8);
      in.read(reinterpret_cast<char *>(row.data()), std::streamsize(row.size()));
      page.rows.push_back(row);
    }
    pages.push_back(std::move(page));
    std::remove(path.c_str());
  }
  return pages;
}

// Output bits are MSB-first with 1 meaning black, and each output row is 216 bytes, i.e. 1728
// pixels. With a positive shift the source is cropped equally on both sides; a negative shift pads
// it. A 1734-pixel source row gives shift 3.
std::vector<Row> OnFaxLine(const TBitmap &page) {
  std::vector<Row> out;
  long shift = (long(page.width) - 1728) / 2;
  for (const Row &src : page.rows) {
    Row line(216, 0);
    for (long x = 0; x < 1728; ++x) {
      long s = x + shift;
      // Source positions outside the row stay white.
      if (s >= 0 && s < long(page.width) && (src[std::size_t(s) / 8] & (0x80 >> (s % 8))))
        line[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    out.push_back(line);
  }
  return out;
}

// The QFF is read as a 64-byte file header followed, for each page, by a 16-byte page header and
// DataLength bytes of records. Each record is a little-endian 16-bit length followed by that many
// bytes.
std::vector<std::vector<Row>> LibtiffPages(const std::string &qffPath, std::vector<bool> *fine,
                                           int &errors) {
  std::vector<uint8_t> qff = fxtest::ReadBytes(qffPath);
  std::vector<std::vector<Row>> pages;
  errors = 0;
  // A file shorter than its header yields no pages and zero errors.
  if (qff.size() < 64)
    return pages;
  auto header = faximage::UnpackFileHeader(qff.data());
  std::size_t pos = 64;
  for (int p = 1; p <= header.PageCount; ++p) {
    auto ph = faximage::UnpackPageHeader(&qff[pos]);
    // Line records: count them for libtiff's row count.
    uint32_t rows = 0;
    for (std::size_t i = pos + 16; i + 2 <= pos + 16 + ph.DataLength;) {
      std::size_t len = platform::GetLE16(&qff[i]);
      i += 2 + len;
      ++rows;
    }
    // Flags are pushed in page order, so fine[i] belongs to page i.
    if (fine)
      fine->push_back(ph.Flags & faximage::pfHighRes);
    int pageErrors = 0;
    pages.push_back(
        fxtest::LibtiffDecode(fxtest::RecordPayload(qff, p), 1728, rows - 1, pageErrors));
    errors += pageErrors;
    pos += 16 + ph.DataLength;
  }
  return pages;
}

} // namespace pdtest
