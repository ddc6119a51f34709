// The print benchmarks' documents render as the benchmarks say, and the check
// they rely on refuses blank, missing and misshapen pages, among them a PDF made
// the way that once gave white pages.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "bench/bench_documents.h"
#include "tests/common/test_dirs.h"

namespace {

// The fixture that TextPdf and DensePostScript repeat.
std::string DensePage() { return qvtest::SourcePath("bench/data/dense_page.ps"); }

// Renders the PostScript to an A4 PDF in the scratch folder; it gives an empty path when
// Ghostscript fails, which the callers' ASSERT_FALSE stops on.
std::string PdfOf(const std::string &name, const std::string &postScript) {
  std::string ps = qvtest::ScratchDir() + name + ".ps", pdf = qvtest::ScratchDir() + name + ".pdf";
  std::ofstream(ps) << postScript;
  return benchdoc::Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-sPAPERSIZE=a4", "-o", pdf, ps})
             ? pdf
             : std::string();
}

// Each generator is paired with the page count its benchmark relies on; the 100 matches the pages
// argument given to DensePostScript.
TEST(BenchDocuments, EachRendersAsItsBenchmarkSays) {
  struct Case {
    const char *name;
    std::function<std::string()> make;
    int pages;
  };
  const std::string folder = qvtest::ScratchDir();
  const Case cases[] = {
      {"text PDF", [&] { return benchdoc::TextPdf(folder, DensePage()); }, 20},
      {"image PDF", [&] { return benchdoc::ImagePdf(folder); }, 5},
      {"dense PostScript", [&] { return benchdoc::DensePostScript(folder, DensePage(), 100); },
       100},
  };
  // ASSERT ends the test at the first document that could not be made; an empty string from
  // CheckDocument means no fault.
  for (const Case &c : cases) {
    std::string document = c.make();
    ASSERT_FALSE(document.empty()) << c.name;
    EXPECT_EQ(benchdoc::CheckDocument(document, c.pages), "") << c.name;
  }
}

// A colour photo as ImageMagick's JPEG-compressed TIFF, then tiff2pdf -j: the
// PDF that Ghostscript repairs and draws white.
std::string RepairedJpegPdf() {
  // 413x585 pixels at 50 dpi is 8.26 x 11.7 inches, about 595 x 842 points, so the page is
  // A4-sized and only the JPEG path can fail the check.
  std::string tiff = qvtest::ScratchDir() + "photo.tif", pdf = qvtest::ScratchDir() + "jpeg.pdf";
  bool ok =
      benchdoc::Run({"convert", "-seed", "7", "-size", "413x585", "plasma:fractal", "-density",
                     "50", "-units", "PixelsPerInch", "-compress", "JPEG", tiff}) &&
      benchdoc::Run({"tiff2pdf", "-j", "-q", "90", "-o", pdf, tiff});
  return ok ? pdf : std::string();
}

TEST(BenchDocuments, CheckRefusesPagesThatAreNotWhatTheBenchmarkSays) {
  struct Case {
    const char *name;
    std::function<std::string()> make;
    int pages;
    const char *fault;
  };
  // Each fault text must appear in CheckDocument's answer. The half case inks page 1 fully, so
  // only page 2 can be blank. Letter at 18 dpi is 612*18/72 = 153 pixels wide against A4's 148.75,
  // beyond the 1.5 allowed.
  const Case cases[] = {
      {"white pages", [] { return PdfOf("white", "%!PS\nshowpage\nshowpage\n"); }, 2, "blank"},
      {"one page of two blank",
       [] {
         return PdfOf("half", "%!PS\n0 0 moveto 595 0 lineto 595 842 lineto 0 842 lineto fill "
                              "showpage\nshowpage\n");
       },
       2, "page 2 is blank"},
      {"fewer pages", [] { return benchdoc::TextPdf(qvtest::ScratchDir(), DensePage()); }, 21,
       "20 pages, not 21"},
      {"letter paper",
       [] {
         return PdfOf("letter", "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                "0 0 moveto 612 0 lineto 612 792 lineto fill showpage\n");
       },
       1, "not A4"},
      {"JPEG TIFF through tiff2pdf", RepairedJpegPdf, 1, ""},
  };
  for (const Case &c : cases) {
    std::string document = c.make();
    ASSERT_FALSE(document.empty()) << c.name;
    std::string fault = benchdoc::CheckDocument(document, c.pages);
    EXPECT_FALSE(fault.empty()) << c.name;
    // An empty fault text is found at position 0 of any string, so the JPEG case only requires
    // that some fault be reported.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
  }
}

} // namespace
