// Fax pages turned into bitmaps by libtiff and ImageMagick, and PBM reading.
#include "tests/app/e2e/support/page_images.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

namespace qvtest {
namespace {

// Rows of white that the sender puts above its header line; the header's height is derived from
// them.
constexpr int kLeadInRows = 8;

// A file name of its own in the scratch folder, for each conversion.
std::string ScratchFile(const std::string &ext) {
  // Counts up over the whole test process, so each conversion gets a fresh name and no tool reads
  // a file left by an earlier call.
  static int n = 0;
  return ScratchDir() + "page_image" + std::to_string(++n) + ext;
}

bool Run(const std::vector<std::string> &args, std::string &error) {
  // The tool's output goes to a file of its own, which is quoted in error when the exit code is
  // not zero.
  const std::string out = ScratchFile(".out");
  // A loaded machine may keep a tool waiting for a long time.
  int rc = Child(args, out).Wait(120000);
  if (rc != 0)
    error = args[0] + " ended with " + std::to_string(rc) + ": " + ReadFile(out);
  return rc == 0;
}

// A binary PBM as ImageMagick writes it: "P4", width and height, with
// comment lines among them (it copies a TIFF's description), one white
// space, then the rows.
bool ParsePbm(const std::string &bytes, TPageImage &image, std::string &error) {
  size_t at = 0;
  auto token = [&]() {
    for (;;) {
      // Skips white space, then a whole comment line from '#' to its newline, and repeats, so
      // several comment lines in a row are passed over; a token is then the run of non-space
      // bytes, empty at the end of the input.
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
        ++at;
      if (at >= bytes.size() || bytes[at] != '#')
        break;
      at = bytes.find('\n', at);
    }
    size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
      ++at;
    return start < at ? bytes.substr(start, at - start) : std::string{};
  };
  const std::string magic = token(), width = token(), height = token();
  image.width = std::atoi(width.c_str());
  image.height = std::atoi(height.c_str());
  if (magic != "P4" || image.width <= 0 || image.height <= 0 || at >= bytes.size()) {
    error = "not a binary PBM";
    return false;
  }
  // Steps over the single white-space byte after the height, so a first row byte that happens to
  // look like white space is kept as data.
  ++at;
  // For example a width of 1728 gives 216 bytes per row, and a 1100-row page needs 237600 bytes
  // after the header.
  const size_t size = size_t(image.RowBytes()) * size_t(image.height);
  if (bytes.size() < at + size) {
    error = "PBM shorter than its rows";
    return false;
  }
  image.bits = bytes.substr(at, size);
  // Bits beyond the width are padding.
  if (int spare = image.RowBytes() * 8 - image.width; spare > 0)
    for (int y = 0; y < image.height; ++y)
      image.bits[size_t(y + 1) * image.RowBytes() - 1] &= char(0xFF << spare);
  return true;
}

// True when every row in [from, to) is white, or every row has ink when white is false; an empty
// range gives true.
bool Rows(const TPageImage &image, int from, int to, bool white) {
  for (int y = from; y < to; ++y)
    if (image.RowWhite(y) != white)
      return false;
  return true;
}

} // namespace

// Tests whole bytes, which is exact because ParsePbm clears the padding bits past the width.
bool TPageImage::RowWhite(int y) const {
  for (int x = 0; x < RowBytes(); ++x)
    if (bits[size_t(y) * RowBytes() + x] != 0)
      return false;
  return true;
}

bool ReadTiffPage(const std::string &tiff, int index, TPageImage &image, std::string &error) {
  const std::string pbm = ScratchFile(".pbm");
  // The [index] suffix makes ImageMagick read only that page of the TIFF.
  if (!Run({"convert-im6.q16", tiff + "[" + std::to_string(index) + "]", pbm}, error))
    return false;
  return ParsePbm(ReadFile(pbm), image, error);
}

bool ReadQffPage(const std::string &qff, int page, TPageImage &image, std::string &error) {
  const std::string tiff = ScratchFile(".tif");
  // qfftool's g3tiff writes the QFF page as a TIFF of its own, hence index 0 below.
  if (!Run({std::string(std::getenv("QV_BINARY_DIR")) + "/tools/qfftool", "g3tiff", qff,
            std::to_string(page), tiff},
           error))
    return false;
  return ReadTiffPage(tiff, 0, image, error);
}

int TiffPageCount(const std::string &tiff) {
  int rc = -1;
  std::string out = RunAndRead({"identify-im6.q16", "-format", "%n\n", tiff}, rc, "", true);
  return rc == 0 ? std::atoi(out.c_str()) : -1;
}

std::string LeadInHeaderThenPage(const TPageImage &got, const TPageImage &source) {
  std::ostringstream why;
  // For example a received page of 1150 rows from a 1100-row source leaves 1150 - 8 - 1100 = 42
  // header rows.
  const int header = got.height - kLeadInRows - source.height;
  // The checks run in this order, and only the first that fails is reported.
  if (got.width != source.width)
    why << "width " << got.width << ", the source's " << source.width;
  else if (header <= 0)
    why << got.height << " rows, no room for 8 white rows and a header above the source's "
        << source.height;
  else if (!Rows(got, 0, kLeadInRows, true))
    why << "the first 8 rows are not white";
  else if (Rows(got, kLeadInRows, kLeadInRows + header, true))
    why << "the " << header << " header rows are all white";
  else if (got.bits.substr(size_t(kLeadInRows + header) * got.RowBytes()) != source.bits)
    why << "the last " << source.height << " rows differ from the source";
  return why.str();
}

} // namespace qvtest
