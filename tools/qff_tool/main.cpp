// Test tool: QFF pages to and from PBM, and a page's coded bytes as a G3 TIFF.
#include "faximage/converter.h"
#include "faximage/fax_converter_component.h"
#include "faximage/qt/qt_images.h"
#include "serial/errors.h"
#include "faximage/fax_errors.h"
#include "faximage/unpacker.h"

#include <QGuiApplication>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tiffio.h>
#include <vector>

using namespace faximage;

namespace {

struct Pbm {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits; // rows of (width + 7) / 8 bytes, 1 = black
};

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
    in.get();
    in.read(reinterpret_cast<char *>(pbm.bits.data()), std::streamsize(pbm.bits.size()));
    return bool(in);
  }
  for (uint32_t y = 0; y < pbm.height; ++y)
    for (uint32_t x = 0; x < pbm.width; ++x) {
      char c;
      in >> c;
      if (c == '1')
        pbm.bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  return bool(in);
}

int Encode(const std::string &pbmPath, const std::string &qffPath, bool fine) {
  Pbm pbm;
  if (!ReadPbm(pbmPath, pbm)) {
    std::fprintf(stderr, "qfftool: %s is not a PBM of at most 2048 pixels\n", pbmPath.c_str());
    return 2;
  }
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
  SetConverterWidth(*cvt, pbm.width > 1728 ? 2 : 1);
  SetConverterResolution(*cvt, fine);
  ClearConverterOptions(*cvt, coYield);
  return ConvertToQff(*cvt, pbmPath, qffPath);
}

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

int Decode(const std::string &qff, uint32_t page, const std::string &pbmPath) {
  int rc = 0;
  uint16_t flags = 0;
  auto rows = DecodeRows(qff, page, rc, flags);
  if (rc)
    return rc;
  uint32_t width = flags & pfWide ? 2048 : 1728;
  std::ofstream out(pbmPath, std::ios::binary | std::ios::trunc);
  out << "P4\n" << width << " " << rows.size() << "\n";
  for (auto &r : rows) {
    r.resize(width / 8, 0);
    out.write(reinterpret_cast<const char *>(r.data()), std::streamsize(r.size()));
  }
  return out ? 0 : 1;
}

int G3Tiff(const std::string &qff, uint32_t page, const std::string &tiffPath) {
  int rc = 0;
  uint16_t flags = 0;
  auto rows = DecodeRows(qff, page, rc, flags);
  if (rc)
    return rc;
  QffReadFile file;
  TQffFileHeader header;
  TQffPageHeader pageHeader;
  if ((rc = file.Open(qff)) || (rc = file.ReadHeader(header)) ||
      (rc = file.FindPage(header, int(page), pageHeader)))
    return rc;
  std::vector<uint8_t> data(pageHeader.DataLength), coded;
  if ((rc = file.ReadExact(data.data(), data.size())))
    return rc;
  if (flags & pfLineRecords) {
    for (size_t i = 0; i + 2 <= data.size();) {
      size_t len = data[i] | data[i + 1] << 8;
      len = std::min(len, data.size() - i - 2);
      coded.insert(coded.end(), data.begin() + long(i + 2), data.begin() + long(i + 2 + len));
      i += 2 + len;
    }
  } else {
    coded = data;
  }
  TIFF *t = TIFFOpen(tiffPath.c_str(), "w");
  if (!t)
    return 1;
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
  return ok ? 0 : 1;
}

// convert --type T IN OUT [--font "Family,Size"] [--fine], with LeftMargin 0.
int Convert(int argc, char **argv, const std::vector<std::string> &args) {
  static const std::pair<const char *, TFaxInputDocumentType> types[] = {
      {"text", idText}, {"textex", idTextEx}, {"tiff", idTiff}, {"pcx", idPcx},
      {"dcx", idDcx},   {"bmp", idBmp}};
  TQfxFaxConverter cvt;
  cvt.SetLeftMargin(0);
  std::vector<std::string> files;
  bool typed = false, enhanced = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--fine") {
      cvt.SetResolution(frHigh);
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
          typed = true;
          enhanced = type == idTextEx;
        }
      if (!typed)
        return -1;
    } else {
      files.push_back(args[i]);
    }
  }
  if (!typed || files.size() != 2)
    return -1;
  cvt.SetDocumentFile(files[0]);
  cvt.SetOutFileName(files[1]);
  // Enhanced text draws with Qt fonts (without a display, offscreen); the other
  // types do without Qt's start-up.
  std::optional<QGuiApplication> app;
  if (enhanced) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app.emplace(argc, argv);
    RegisterQtTextRasterizer();
  }
  try {
    cvt.ConvertToFile();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qfftool: %s\n", e.what());
    return serial::ErrorCodeOf(e);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: qfftool encode [--fine] in.pbm out.QFF\n"
                       "       qfftool decode in.QFF page out.pbm\n"
                       "       qfftool g3tiff in.QFF page out.tif\n"
                       "       qfftool convert --type text|textex|tiff|pcx|dcx|bmp in out.QFF\n"
                       "               [--font \"Family,Size\"] [--fine]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int rc;
  if (args.size() >= 3 && args[0] == "encode") {
    bool fine = args[1] == "--fine";
    if (args.size() != (fine ? 4u : 3u))
      return Usage();
    rc = Encode(args[fine ? 2 : 1], args[fine ? 3 : 2], fine);
  } else if (args.size() == 4 && (args[0] == "decode" || args[0] == "g3tiff")) {
    uint32_t page = uint32_t(std::strtoul(args[2].c_str(), nullptr, 10));
    rc = args[0] == "decode" ? Decode(args[1], page, args[3]) : G3Tiff(args[1], page, args[3]);
  } else if (!args.empty() && args[0] == "convert") {
    rc = Convert(argc, argv, args);
    if (rc == -1)
      return Usage();
  } else {
    return Usage();
  }
  if (rc < 0)
    std::fprintf(stderr, "qfftool: error %d\n", rc);
  return rc == 0 ? 0 : 1;
}
