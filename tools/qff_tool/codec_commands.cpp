// qfftool's commands that code pages: they run without Qt.
#include "tools/qff_tool/codec_commands.h"

#include "faximage/converter.h"
#include "faximage/fax_converter_component.h"
#include "faximage/fax_errors.h"
#include "faximage/qff_join.h"
#include "faximage/unpacker.h"
#include "platform/byte_order.h"
#include "serial/errors.h"
#include "serial/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

using namespace faximage;

namespace qfftool {

namespace {

// One line per failure: the file it concerns and the text of what happened.
void Report(const std::string &file, const std::string &text) {
  std::fprintf(stderr, "qfftool: %s: %s\n", file.c_str(), text.c_str());
}

// The numeric failure code is turned into its message text through serial::LookupErrorText.
void ReportCode(const std::string &file, int code) { Report(file, serial::LookupErrorText(code)); }

// What each reader takes, for the unsupported-format message.
const char *AcceptedFormats(TFaxInputDocumentType type) {
  // The text types give null, so Convert adds no list of formats for them.
  switch (type) {
  case idTiff:
    return "TIFF: 1-bit, uncompressed or PackBits, in strips";
  case idPcx:
  case idDcx:
    return "PCX/DCX: 1-bit, one plane, run-length coded";
  case idBmp:
    return "BMP: 1, 4, 8, 16, 24 or 32 bits, uncompressed, RLE4/RLE8 or bit fields";
  default:
    return nullptr;
  }
}

bool IsFolder(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Codes that come from writing the output rather than reading the input.
bool IsOutputFailure(int code, const std::string &input) {
  // A not-found or access error is put on the output only when the input can be read, because the
  // open that failed must then have been the output's.
  if (code == ecOutputIsInput || code == ecDocumentTooLarge || code == ecDiskFull || code == -150 ||
      code == -160)
    return true;
  return (code == ecFileNotFound || code == ecPathNotFound || code == ecAccessDenied) &&
         access(input.c_str(), R_OK) == 0;
}

struct Pbm {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits; // rows of (width + 7) / 8 bytes, 1 = black
};

// P4 holds packed binary rows and P1 holds '0'/'1' characters. The number lambda skips whitespace
// and whole '#' comment lines before each value. The height is not limited, and a height of zero
// yields an empty page.
bool ReadPbm(const std::string &path, Pbm &pbm) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  auto number = [&in]() {
    uint32_t v = 0;
    while (in >> std::ws && in.peek() == '#')
      in.ignore(1 << 20, '\n');
    in >> v;
    return v;
  };
  if (magic != "P4" && magic != "P1")
    return false;
  pbm.width = number();
  pbm.height = number();
  if (!in || pbm.width == 0 || pbm.width > 2048)
    return false;
  size_t stride = (pbm.width + 7) / 8;
  pbm.bits.assign(stride * pbm.height, 0);
  if (magic == "P4") {
    // This skips the single whitespace byte after the height, which P4 requires before the raster
    // begins.
    in.get();
    in.read(reinterpret_cast<char *>(pbm.bits.data()), std::streamsize(pbm.bits.size()));
    return bool(in);
  }
  for (uint32_t y = 0; y < pbm.height; ++y)
    for (uint32_t x = 0; x < pbm.width; ++x) {
      char c;
      in >> c;
      // Pixels fill each byte from the high bit down. For x = 10 that is byte 1 with mask 0x80 >>
      // 2 = 0x20.
      if (c == '1')
        pbm.bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return bool(in);
}

} // namespace

// Returns 2 when the PBM cannot be read and 1 when conversion fails. The callback hands over one
// stored row per call and reports the end of the page once all rows are sent. With morePages false
// the output has exactly one page.
int Encode(const std::string &pbmPath, const std::string &qffPath, bool fine) {
  Pbm pbm;
  if (!ReadPbm(pbmPath, pbm)) {
    Report(pbmPath, "not a PBM of at most 2048 pixels");
    return 2;
  }
  // For a width of 1728 this is 216 bytes per row.
  size_t stride = (pbm.width + 7) / 8;
  uint32_t row = 0;
  bool done = false;
  ConverterPtr cvt;
  NewConverter(
      cvt, nullptr,
      [&](TFaxConverterData &, uint8_t *raster, int &len, bool &endOfPage, bool &morePages) {
        endOfPage = row >= pbm.height || done;
        morePages = false;
        if (!endOfPage) {
          std::memcpy(raster, &pbm.bits[row * stride], stride);
          len = int(stride);
          ++row;
        }
        return 0;
      },
      nullptr, nullptr, "PBM");
  SetConverterMargins(*cvt, 0, 0);
  // Widths above 1728 pixels select width setting 2, and narrower ones select 1.
  SetConverterWidth(*cvt, pbm.width > 1728 ? 2 : 1);
  SetConverterResolution(*cvt, fine);
  ClearConverterOptions(*cvt, coYield);
  int rc = ConvertToQff(*cvt, pbmPath, qffPath);
  if (rc) {
    ReportCode(qffPath, rc);
    return 1;
  }
  return 0;
}

namespace {

// Only olLine output is kept, one vector per coded line. The flags are read from the unpacker's
// page header after DecodePage, whether or not rc reports a failure.
std::vector<std::vector<uint8_t>> DecodeRows(const std::string &qff, uint32_t page, int &rc,
                                             uint16_t &flags) {
  std::vector<std::vector<uint8_t>> rows;
  UnpackerPtr u;
  NewUnpacker(u, nullptr,
              [&rows](TFaxUnpackerData &, int f, const uint8_t *data, uint32_t, int len) {
                if (f == olLine)
                  rows.emplace_back(data, data + len);
                return 0;
              });
  ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
  rc = DecodePage(*u, qff, page);
  flags = u->PageHeader.Flags;
  return rows;
}

// A page the file has, or 1 after saying which pages it has (or why it has none).
int CheckPage(const std::string &qff, uint32_t page) {
  TQffFileHeader header;
  if (int rc = ReadQffHeader(qff, header)) {
    ReportCode(qff, rc);
    return 1;
  }
  if (page >= 1 && page <= header.PageCount)
    return 0;
  Report(qff, "the file has " + std::to_string(header.PageCount) +
                  (header.PageCount == 1 ? " page" : " pages") + "; there is no page " +
                  std::to_string(page));
  return 1;
}

} // namespace

int Decode(const std::string &qff, uint32_t page, const std::string &pbmPath) {
  if (CheckPage(qff, page))
    return 1;
  int rc = 0;
  uint16_t flags = 0;
  auto rows = DecodeRows(qff, page, rc, flags);
  if (rc) {
    ReportCode(qff, rc);
    return 1;
  }
  // The pfWide flag chooses between the two fixed widths. Each row below is padded with white or
  // cut to width/8 bytes, 256 or 216, so every P4 row has the same length.
  uint32_t width = flags & pfWide ? 2048 : 1728;
  std::ofstream out(pbmPath, std::ios::binary | std::ios::trunc);
  out << "P4\n" << width << " " << rows.size() << "\n";
  for (auto &r : rows) {
    r.resize(width / 8, 0);
    out.write(reinterpret_cast<const char *>(r.data()), std::streamsize(r.size()));
  }
  // Closing before the check also catches buffered writes that fail, not just a failed open.
  out.close();
  if (!out) {
    Report(pbmPath, "cannot be written");
    return 1;
  }
  return 0;
}

// The page is decoded only to learn its row count and flags. The coded data is then read again
// from the file and written to the TIFF unchanged.
int G3Tiff(const std::string &qff, uint32_t page, const std::string &tiffPath) {
  if (CheckPage(qff, page))
    return 1;
  int rc = 0;
  uint16_t flags = 0;
  auto rows = DecodeRows(qff, page, rc, flags);
  QffReadFile file;
  TQffFileHeader header;
  TQffPageHeader pageHeader;
  // The decode result is checked first, so a page that fails to decode is reported before the file
  // is opened again.
  if (rc || (rc = file.Open(qff)) || (rc = file.ReadHeader(header)) ||
      (rc = file.FindPage(header, int(page), pageHeader))) {
    ReportCode(qff, rc);
    return 1;
  }
  std::vector<uint8_t> data(pageHeader.DataLength), coded;
  if ((rc = file.ReadExact(data.data(), data.size()))) {
    ReportCode(qff, rc);
    return 1;
  }
  // The page data is a series of records: a 2-byte little-endian length, then that many bytes.
  // Lengths are clamped to the bytes that remain, and a lone trailing byte is dropped. For 03 00 a
  // b c, len is 3, "abc" is appended and i becomes 5.
  if (flags & pfLineRecords) {
    for (size_t i = 0; i + 2 <= data.size();) {
      size_t len = platform::GetLE16(&data[i]);
      len = std::min(len, data.size() - i - 2);
      coded.insert(coded.end(), data.begin() + long(i + 2), data.begin() + long(i + 2 + len));
      i += 2 + len;
    }
  } else {
    coded = data;
  }
  TIFF *t = TIFFOpen(tiffPath.c_str(), "w");
  if (!t) {
    Report(tiffPath, "cannot be written");
    return 1;
  }
  // The strip is stored raw, so these tags have to describe the coded bytes as they are: Group 3
  // with option bits 0, LSB-first fill, white as zero, and one strip for all rows.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, flags & pfWide ? 2048u : 1728u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(rows.size()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
  TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0u);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rows.size()));
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, flags & pfHighRes ? 196.0f : 98.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  bool ok = TIFFWriteRawStrip(t, 0, coded.data(), tmsize_t(coded.size())) >= 0;
  TIFFClose(t);
  if (!ok)
    Report(tiffPath, "cannot be written");
  return ok ? 0 : 1;
}

// args[0] is the command word. The result is -1 for a malformed command line, 1 for a failure that
// has been reported, and 0 on success. --margin must be a whole number from 0 to 1000. --font
// splits at the last comma, for example "Courier,10" gives the family "Courier" and size 10.
// Without a comma the whole value is the family.
int Convert(const std::vector<std::string> &args, const std::function<bool()> &systemFonts) {
  static const std::pair<const char *, TFaxInputDocumentType> types[] = {
      {"text", idText}, {"textex", idTextEx}, {"tiff", idTiff},
      {"pcx", idPcx},   {"dcx", idDcx},       {"bmp", idBmp}};
  TQfxFaxConverter cvt;
  std::vector<std::string> files;
  bool typed = false, enhanced = false;
  TFaxInputDocumentType inputType = idNone;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--fine") {
      cvt.SetResolution(frHigh);
    } else if (args[i] == "--margin" && i + 1 < args.size()) {
      char *end = nullptr;
      long margin = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != 0 || margin < 0 || margin > 1000)
        return -1;
      cvt.SetLeftMargin(int(margin));
    } else if ((args[i] == "--type" || args[i] == "--font") && i + 1 < args.size()) {
      const std::string &v = args[++i];
      if (args[i - 1] == "--font") {
        FontSpec font;
        auto comma = v.rfind(',');
        font.Family = v.substr(0, comma);
        if (comma != std::string::npos)
          font.PointSize = std::atof(v.c_str() + comma + 1);
        cvt.SetEnhFont(font);
        continue;
      }
      for (const auto &[name, type] : types)
        if (v == name) {
          cvt.SetInputDocumentType(type);
          inputType = type;
          typed = true;
          enhanced = type == idTextEx;
        }
      if (!typed)
        return -1;
    } else {
      files.push_back(args[i]);
    }
  }
  // Exactly two plain words are needed: the input and the output.
  if (!typed || files.size() != 2)
    return -1;
  if (IsFolder(files[0])) {
    Report(files[0], "is a folder, not a file");
    return 1;
  }
  cvt.SetDocumentFile(files[0]);
  cvt.SetOutFileName(files[1]);
  // Fonts are checked only for textex, and a false result ends the command with 1.
  if (enhanced && !systemFonts())
    return 1;
  try {
    cvt.ConvertToFile();
  } catch (const std::exception &e) {
    // Output-side failures are reported against the output file. An unsupported format adds the
    // accepted formats, known input-side codes and codes below -1000 are looked up by number, and
    // any other failure shows the exception's own text.
    int code = serial::ErrorCodeOf(e);
    // The file the converter really opened: the input gets a default extension.
    static const std::pair<TFaxInputDocumentType, const char *> exts[] = {
        {idText, "TXT"}, {idTextEx, "TXT"}, {idTiff, "TIF"},
        {idPcx, "PCX"},  {idDcx, "DCX"},    {idBmp, "BMP"}};
    std::string input = files[0];
    for (const auto &[type, ext] : exts)
      if (type == inputType)
        input = serial::PathDefaultExt(files[0], ext);
    if (IsOutputFailure(code, input)) {
      ReportCode(files[1], code);
    } else if (code == ecUnsupportedFormat && AcceptedFormats(inputType)) {
      Report(input, serial::LookupErrorText(code) + " (" + AcceptedFormats(inputType) + ")");
    } else if (code == ecFileNotFound || code == ecPathNotFound || code == ecAccessDenied ||
               code == ecUnsupportedFormat || code < -1000) {
      ReportCode(input, code);
    } else {
      Report(input, e.what());
    }
    return 1;
  }
  return 0;
}

// Returns 0 when the join succeeds, and 1 after a message when JoinQffFiles returns false or
// throws.
int Join(const std::string &dest, const std::string &cover, const std::string &body) {
  try {
    if (JoinQffFiles(dest, cover, body))
      return 0;
    std::fprintf(stderr, "qfftool: unable to join %s and %s into %s\n", cover.c_str(), body.c_str(),
                 dest.c_str());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qfftool: %s\n", e.what());
  }
  return 1;
}

// Returns 2, the same status Encode uses for an unreadable input.
int Usage() {
  std::fprintf(stderr,
               "usage: qfftool encode [--fine] in.pbm out.QFF\n"
               "       qfftool decode in.QFF page out.pbm\n"
               "       qfftool g3tiff in.QFF page out.tif\n"
               "       qfftool convert --type text|textex|tiff|pcx|dcx|bmp in out.QFF\n"
               "               [--font \"Family,Size\"] [--fine] [--margin pixels]\n"
               "       qfftool join DEST COVER BODY\n"
               "       qfftool print [--pdf OUT.pdf | --printer NAME] [--from N] [--to N]\n"
               "               [--multipage] [--landscape] [--actual-size] [--resolution DPI]\n"
               "               [--header TEXT] [--footer TEXT] IN.QFF\n"
               "       qfftool view [--page N] [--scale M/D] [--rotate R]\n"
               "               [--autoscale none|double|half] [--whole] [--size WxH]\n"
               "               [--keys \"K ...\"] [--grab OUT.png] IN.QFF\n");
  return 2;
}

} // namespace qfftool
