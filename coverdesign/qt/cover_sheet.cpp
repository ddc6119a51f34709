// Drawing a template's cover page on a QImage, packing it into a fax page and
// writing the page and the preview picture.
#include "coverdesign/qt/cover_sheet.h"

#include "coverdesign/cover_render.h"
#include "coverdesign/qt/qt_cover_canvas.h"
#include "coverdesign/template_files.h"
#include "faximage/fax_converter_component.h"
#include "faximage/qt/qt_images.h"
#include "platform/files.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <cstdio>
#include <cstring>

namespace coverdesign {
namespace {

// Eight pixels of an 8-bit row (little-endian load) as one byte of the
// converter's raster, a pixel below 128 a 1 bit, leftmost pixel in bit 7.
inline uint8_t PackEight(const uchar *pixels) {
  uint64_t v;
  std::memcpy(&v, pixels, 8);
  uint64_t dark = (~v & 0x8080808080808080ull) >> 7;
  return uint8_t((dark * 0x8040201008040201ull) >> 56);
}

} // namespace

namespace {

void DrawCoverPageOn(QImage &page, const std::string &templateName, const TCoverValues &values,
                     const std::string &message, int scale) {
  page.fill(255);
  QPainter painter(&page);
  TQtCoverCanvas canvas(painter);
  canvas.SetFont({kCoverCanvasFont, FontPixelSize(kCoverCanvasPoints), false, false, false});
  RenderCoverTemplate(canvas, templateName, values, message, scale);
}

} // namespace

QImage DrawCoverPage(const std::string &templateName, const TCoverValues &values,
                     const std::string &message, int scale, int width, int height) {
  QImage page(width, height, QImage::Format_Grayscale8);
  DrawCoverPageOn(page, templateName, values, message, scale);
  return page;
}

namespace {

// Packs page into mono, reusing mono's storage: every byte is written.
void PackCoverPageInto(const QImage &page, faximage::MonoImage &mono) {
  QImage gray = page.format() == QImage::Format_Grayscale8
                    ? page
                    : page.convertToFormat(QImage::Format_Grayscale8);
  mono.Width = uint32_t(gray.width());
  mono.Height = uint32_t(gray.height());
  mono.Stride = (mono.Width + 7) / 8;
  mono.Bytes.resize(size_t(mono.Stride) * mono.Height);
  const uint32_t whole = mono.Width / 8;
  for (uint32_t y = 0; y < mono.Height; ++y) {
    const uchar *line = gray.constScanLine(int(y));
    uint8_t *row = &mono.Bytes[size_t(y) * mono.Stride];
    for (uint32_t b = 0; b < whole; ++b)
      row[b] = PackEight(line + 8 * b);
    if (whole < mono.Stride)
      row[whole] = 0;
    for (uint32_t x = whole * 8; x < mono.Width; ++x)
      if (line[x] < 128)
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
}

// The fax page into mono. One page buffer per thread: a fresh 3.7 MB image
// costs more in page faults than the drawing on it.
void DrawCoverSheetPageInto(const std::string &templateName, const TCoverValues &values,
                            const std::string &message, faximage::MonoImage &mono) {
  thread_local QImage page(kCoverPageWidth, kCoverPageHeight, QImage::Format_Grayscale8);
  DrawCoverPageOn(page, templateName, values, message, 1);
  // The bottom-right pixel keeps the page at its full width and length.
  page.scanLine(kCoverPageHeight - 1)[kCoverPageWidth - 1] = 0;
  PackCoverPageInto(page, mono);
}

} // namespace

faximage::MonoImage PackCoverPage(const QImage &page) {
  faximage::MonoImage mono;
  PackCoverPageInto(page, mono);
  return mono;
}

faximage::MonoImage DrawCoverSheetPage(const std::string &templateName, const TCoverValues &values,
                                       const std::string &message) {
  faximage::MonoImage mono;
  DrawCoverSheetPageInto(templateName, values, message, mono);
  return mono;
}

void MakeCoverSheetFax(const std::string &outName, const std::string &templateName,
                       const TCoverValues &values, const std::string &message,
                       std::string &resultName) {
  thread_local faximage::MonoImage mono;
  DrawCoverSheetPageInto(templateName, values, message, mono);

  faximage::TQfxFaxConverter converter;
  converter.SetOptions(faximage::coYield);
  converter.SetResolution(faximage::frHigh);
  converter.SetLeftMargin(0);
  const bool reserved = outName.empty();
  const std::string name = reserved ? NextCoverFileName() : outName;
  converter.SetOutFileName(name);
  try {
    converter.ConvertBitmapToQFF(mono);
  } catch (...) {
    if (reserved)
      std::remove(name.c_str());
    throw;
  }
  resultName = converter.OutFileName();
}

TCoverValues PreviewSampleValues() {
  const auto wall = platform::Ticks().WallNow();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count());
  const QLocale locale = QLocale::system();
  TCoverValues v;
  v.Date = locale.toString(now.date(), QLocale::ShortFormat).toStdString();
  v.Time = locale.toString(now.time(), QLocale::LongFormat).toStdString();
  v.Regarding = "Regarding";
  v.Recipient = "Recipient Name";
  v.RecipientFax = "Recipient Fax #";
  v.Sender = "Your Name";
  v.SenderCompany = "Your Company";
  v.SenderFax = "Your Fax #";
  v.SenderVoice = "Your voice #";
  v.Urgent = true;
  return v;
}

std::string MakeCoverPreview(const std::string &templateName) {
  QImage page =
      DrawCoverPage(templateName, PreviewSampleValues(), "", 2, kPreviewWidth, kPreviewHeight);
  QImage mono = faximage::QImageFromMonoImage(PackCoverPage(page));
  mono.setDotsPerMeterX(3780); // 96 ppi
  mono.setDotsPerMeterY(3780);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!mono.save(&buffer, "BMP"))
    throw platform::EInOutError("Unable to make the preview of " + templateName,
                                runtime::errc::ecOutOfMemory);
  const std::string path = SiblingFile(templateName, ".bmp");
  // A template's picture is shared like its companion files.
  platform::WriteFileAtomic(path, std::string_view(bytes.constData(), size_t(bytes.size())),
                            platform::kUmaskMode);
  return path;
}

} // namespace coverdesign
