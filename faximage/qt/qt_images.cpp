// Text drawn with Qt for enhanced text, and conversions between QImage and mono
// and colour images.
#include "faximage/qt/qt_images.h"

#include "faximage/text_reader.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace faximage {
namespace {

// 96 dots per inch.
constexpr int dotsPerMeter96 = 3780;

// With doubleSize the point size is doubled, for example 10 pt becomes 20 pt. Antialiasing is off,
// so glyph pixels come out fully black or white.
QFont ToQFont(const FontSpec &spec, bool doubleSize) {
  QFont f(QString::fromStdString(spec.Family));
  f.setPointSizeF(spec.PointSize * (doubleSize ? 2 : 1));
  f.setBold(spec.Bold);
  f.setItalic(spec.Italic);
  f.setUnderline(spec.Underline);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// The image is set to 3780 dots per meter, about 96 dpi, so a point size maps to pixels at 96/72:
// a 12 pt font is about 16 pixels high. The pixels are left uninitialised; Draw fills them.
QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  image.setDotsPerMeterX(dotsPerMeter96);
  image.setDotsPerMeterY(dotsPerMeter96);
  return image;
}

class TQtTextRasterizer : public TTextRasterizer {
public:
  // A one-pixel image is used only so the metrics take its 96 dpi rather than the screen's. A
  // negative height is clamped to 0.
  uint32_t MeasureHeight(const FontSpec &font, bool doubleSize) override {
    QImage probe = Canvas(1, 1);
    QFontMetrics metrics(ToQFont(font, doubleSize), &probe);
    return uint32_t(std::max(metrics.height(), 0));
  }

  // width and height size the drawing canvas; rowBytes is the stride of the bit buffer Draw fills.
  void SetFont(const FontSpec &font, bool doubleSize, uint32_t width, uint32_t height,
               uint32_t rowBytes) override {
    font_ = ToQFont(font, doubleSize);
    image_ = Canvas(int(width), int(height));
    rowBytes_ = rowBytes;
  }

  void Draw(const std::u32string &text, std::vector<uint8_t> &bits) override {
    // The bits are cleared first, so a null canvas leaves an all-white result.
    std::fill(bits.begin(), bits.end(), 0);
    if (image_.isNull())
      return;
    image_.fill(255);
    {
      QPainter painter(&image_);
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setRenderHint(QPainter::TextAntialiasing, false);
      painter.setFont(font_);
      painter.setPen(Qt::black);
      QFontMetrics metrics(font_, &image_);
      // The baseline is placed at the ascent, so the tallest glyphs start at row 0.
      painter.drawText(0, metrics.ascent(),
                       QString::fromUcs4(reinterpret_cast<const char32_t *>(text.data()),
                                         qsizetype(text.size())));
    }
    for (int y = 0; y < image_.height(); ++y) {
      const uchar *line = image_.constScanLine(y);
      uint8_t *row = bits.data() + size_t(y) * rowBytes_;
      // Copying stops at the first row the buffer cannot hold in full, so a short buffer keeps
      // only the top rows.
      if (size_t(y + 1) * rowBytes_ > bits.size())
        break;
      // Grey below 128 becomes a set bit, most significant bit first: pixel x = 10 sets 0x80 >> 2
      // = 0x20 in byte 1. Columns beyond rowBytes × 8 are dropped.
      for (int x = 0; x < image_.width() && uint32_t(x / 8) < rowBytes_; ++x)
        if (line[x] < 128)
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }

private:
  QFont font_;
  QImage image_;
  uint32_t rowBytes_ = 0;
};

// A weighted sum per thousand on a 0 to 255 scale: pure white gives 255, and pure red gives 299 ×
// 255 / 1000 = 76, which counts as dark against 128.
int Luminance(QRgb c) { return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000; }

} // namespace

void RegisterQtTextRasterizer() {
  RegisterTextRasterizer([] { return std::make_unique<TQtTextRasterizer>(); });
}

MonoImage MonoImageFromQImage(const QImage &image) {
  MonoImage m;
  if (image.isNull())
    return m;
  m.Width = uint32_t(image.width());
  m.Height = uint32_t(image.height());
  // The stride is rounded up to whole bytes with no further padding: a width of 10 gives 2 bytes.
  m.Stride = (m.Width + 7) / 8;
  m.Bytes.assign(size_t(m.Stride) * m.Height, 0);
  bool mono = image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
  // MonoLSB is converted to Format_Mono so bits can be read most significant first. Every other
  // format becomes RGB32, so one path reads every colour image.
  QImage source = mono ? image.convertToFormat(QImage::Format_Mono)
                       : image.convertToFormat(QImage::Format_RGB32);
  bool black[2] = {false, false};
  if (mono) {
    QList<QRgb> table = source.colorTable();
    for (int i = 0; i < 2; ++i)
      black[i] = i < table.size() ? Luminance(table[i]) < 128 : i == 1;
  }
  for (uint32_t y = 0; y < m.Height; ++y) {
    const uchar *line = source.constScanLine(int(y));
    uint8_t *row = &m.Bytes[size_t(y) * m.Stride];
    for (uint32_t x = 0; x < m.Width; ++x) {
      bool dark = mono ? black[(line[x / 8] >> (7 - x % 8)) & 1]
                       : Luminance(reinterpret_cast<const QRgb *>(line)[x]) < 128;
      if (dark)
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return m;
}

RgbImage RgbImageFromQImage(const QImage &image) {
  RgbImage r;
  if (image.isNull())
    return r;
  QImage source = image.convertToFormat(QImage::Format_RGB32);
  r.Width = uint32_t(source.width());
  r.Height = uint32_t(source.height());
  r.Pixels.resize(size_t(r.Width) * r.Height);
  for (uint32_t y = 0; y < r.Height; ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(int(y)));
    for (uint32_t x = 0; x < r.Width; ++x)
      r.Pixels[size_t(y) * r.Width + x] = line[x] & 0xFFFFFF;
  }
  return r;
}

QImage QImageFromMonoImage(const MonoImage &image) {
  if (image.Empty())
    return {};
  QImage out(int(image.Width), int(image.Height), QImage::Format_Mono);
  // Index 1 is black, matching set bits in MonoImage, so rows copy without inverting.
  out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  // Only the smaller of the two strides is copied, because Format_Mono pads lines to 32 bits and
  // the source may be narrower or wider.
  size_t bytes = std::min<size_t>(size_t(out.bytesPerLine()), image.Stride);
  for (uint32_t y = 0; y < image.Height; ++y) {
    uchar *line = out.scanLine(int(y));
    // Each line is zeroed first, since QImage does not clear new pixels. Padding beyond the copied
    // bytes stays white.
    std::memset(line, 0, size_t(out.bytesPerLine()));
    std::memcpy(line, &image.Bytes[size_t(y) * image.Stride], bytes);
  }
  return out;
}

} // namespace faximage
