// Test faxes, tool output, PDF and temporary file lists, and page comparisons
// for the viewing window's tests.
#include "tests/app/viewwin/support.h"

#include "platform/folders.h"
#include "tests/faximage/support/fax_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace viewtest {

// Each page is 60 rows of 216 zero bytes with only byte firstMark + i set to 0xFF, so with
// firstMark 20 and two pages, page 1 marks byte 20 and page 2 byte 21; firstMark + pages - 1 must
// stay below 216 or the index runs past the row.
void WriteFax(const std::string &path, int firstMark, int pages) {
  std::vector<fxtest::Page> list;
  for (int i = 0; i < pages; ++i) {
    fxtest::Page p;
    for (int y = 0; y < 60; ++y) {
      fxtest::Row r(216, 0);
      r[size_t(firstMark + i)] = 0xFF;
      p.rows.push_back(r);
    }
    list.push_back(p);
  }
  // EXPECT rather than ASSERT: a failed conversion is reported, but the calling test goes on.
  EXPECT_EQ(fxtest::ConvertPages(list, path), 0);
}

std::string RunTool(const std::vector<std::string> &argv) {
  std::string out;
  // The program's exit status is not looked at; only its standard output comes back.
  fxtest::RunProgram(argv, &out);
  return out;
}

std::vector<fs::path> Pdfs(const std::string &folder) {
  std::vector<fs::path> list;
  // A folder that does not exist gives an empty list instead of letting directory_iterator throw.
  if (fs::exists(folder))
    for (const auto &e : fs::directory_iterator(folder))
      if (e.path().extension() == ".pdf")
        list.push_back(e.path());
  // directory_iterator gives no set order, so the list is sorted to make indexes match name order.
  std::sort(list.begin(), list.end());
  return list;
}

int TempFiles() {
  int n = 0;
  for (const auto &e : fs::directory_iterator(platform::GetAppDir()))
    if (e.path().filename().string().rfind("Temp", 0) == 0)
      ++n;
  return n;
}

std::string UnpackedPbm(const std::string &fax, uint32_t page, const std::string &name,
                        faximage::TAutoScaleMode mode) {
  faximage::TQfxFaxUnpacker unpacker;
  unpacker.SetAutoScaleMode(mode);
  unpacker.SetInFileName(fax);
  faximage::MonoImage image = unpacker.UnpackPage(page);
  std::vector<fxtest::Row> rows;
  // Each row copies Stride bytes from offset y * Stride, and WritePbm gets the pixel width
  // separately as image.Width.
  for (uint32_t y = 0; y < image.Height; ++y)
    rows.emplace_back(image.Bytes.begin() + y * image.Stride,
                      image.Bytes.begin() + (y + 1) * image.Stride);
  std::string path = fxtest::Scratch(name);
  fxtest::WritePbm(path, rows, image.Width);
  return path;
}

std::string PixelsDiffering(const std::string &a, const std::string &b) {
  std::string out;
  // "null:" throws the difference picture away, so only the AE count's text comes back.
  fxtest::RunProgram({"compare-im6.q16", "-metric", "AE", a, b, "null:"}, &out);
  return out;
}

} // namespace viewtest
