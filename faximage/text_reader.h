// Text input for the converter: lines of a text file drawn with the built-in
// fax font, or with a user font for enhanced text.
#pragma once

#include "faximage/converter.h"
#include "faximage/fax_errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace runtime {
class TLineReader;
}

namespace faximage {

constexpr size_t faxFontSize = 16384;
constexpr size_t faxFontStandardOffset = 4096;
constexpr int faxFontStandard = 48;
constexpr int faxFontSmall = 16;
constexpr size_t textGlyphBuffer = 256 * 96;
constexpr size_t textMaxChars = 255;
constexpr size_t textExMaxBits = 65536;

// A font chosen by the user for enhanced text.
struct FontSpec {
  std::string Family = "Liberation Mono";
  double PointSize = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int Charset = 0;
  bool operator==(const FontSpec &) const = default;
};

// Draws one text line in a system font; the Qt build supplies it. Each converter
// owns its own, so it may run on any thread.
class TTextRasterizer {
public:
  virtual ~TTextRasterizer() = default;
  // Height in pixels of a line of text in font (at twice its size when doubleSize).
  virtual uint32_t MeasureHeight(const FontSpec &font, bool doubleSize) = 0;
  // Takes the font for later Draw calls on a width x height bitmap with rows of rowBytes.
  virtual void SetFont(const FontSpec &font, bool doubleSize, uint32_t width, uint32_t height,
                       uint32_t rowBytes) = 0;
  // Draws text at the top left of a white bitmap; bits gets the rows, 1 = black,
  // most significant bit leftmost, rowBytes each.
  virtual void Draw(const std::u32string &text, std::vector<uint8_t> &bits) = 0;
};

using TTextRasterizerFactory = std::function<std::unique_ptr<TTextRasterizer>()>;
// The program registers the Qt rasterizer at start; an empty factory removes it.
void RegisterTextRasterizer(TTextRasterizerFactory factory);
bool TextRasterizerRegistered();

// Where LoadFaxFont takes the font blob from; tests replace it.
using TFaxFontSource = std::function<std::optional<std::span<const std::byte>>()>;
void SetFaxFontSource(TFaxFontSource source);

struct TTextReaderData {
  bool Enhanced = false;
  uint32_t TabSize = 4;
  uint32_t LinesPerPage = 0;
  std::unique_ptr<runtime::TLineReader> Reader;
  uint32_t LinesOnPage = 0;
  uint32_t Row = 0;
  std::u32string Text;
  std::u32string Remainder;
  bool HasRemainder = false;
  uint32_t BytesPerGlyph = 0;
  uint32_t GlyphWidth = 0;
  uint32_t BytesPerRow = 0;
  uint32_t TextRows = 0;
  bool FontLoaded = false;
  std::unique_ptr<TTextRasterizer> FontBitmap;
  std::vector<uint8_t> Glyphs;
  // Each built-in glyph row's pixels, leftmost in the top bit (code * TextRows +
  // row), prepared once per font so a row is drawn a glyph at a time.
  std::vector<uint32_t> GlyphRows;
  uint32_t RowBytes = 0;
  uint32_t RowOffset = 0;
  uint32_t BitsSize = 0;
  std::vector<uint8_t> Bits;
  ~TTextReaderData();
};

int NewTextConverter(ConverterPtr &cvt);
int NewTextExConverter(ConverterPtr &cvt);
void FreeTextConverter(ConverterPtr &cvt);
void FreeTextExConverter(ConverterPtr &cvt);

TTextReaderData &TextReaderOf(TFaxConverterData &cvt);

void SetTextTabStop(TFaxConverterData &cvt, uint32_t size);
void SetTextLinesPerPage(TFaxConverterData &cvt, uint32_t lines);
// size 48: the standard set, anything else the small set. fontName is not used.
int LoadFaxFont(TFaxConverterData &cvt, const std::string &fontName, int size, bool highRes);
// ecBadArgument when no rasterizer is registered; ecFontTooLarge (nothing changed) when the
// line bitmap would pass 65536 bytes.
int SetTextExFont(TFaxConverterData &cvt, const FontSpec &font, bool highRes);
// ORs pixel row (1-based) of text into dest, which the caller zeroed.
void RenderTextRow(TFaxConverterData &cvt, const std::u32string &text, uint32_t row, uint8_t *dest);
// How far the ink of a text line reaches across a line of the page image,
// drawn as a page header is: with a system font when enhanced, else the
// built-in font's small set, at the given resolution (standard resolution
// doubles a system font's pixels across). The pixel after the rightmost ink,
// counted from the line's start (its left margin included); 0 for a line
// without ink; nothing when the font cannot be drawn.
std::optional<uint32_t> TextLineInkWidth(bool enhanced, const FontSpec &font, bool highRes,
                                         const std::u32string &text);

// Tabs to blanks up to the next multiple of tabSize; at most 255 characters out.
std::u32string ExpandTabs(const std::u32string &source, uint32_t tabSize);

int OpenTextFile(TFaxConverterData &cvt, const std::string &fileName);
void CloseTextFile(TFaxConverterData &cvt);
int ReadTextLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                 bool &morePages);

// A line of a text file as characters: UTF-8 when it is valid, else Windows-1252.
std::u32string DecodeTextLine(const std::string &bytes);
// The Windows-1252 code the built-in font draws for a character; '?' outside it.
uint8_t Windows1252Code(char32_t c);

} // namespace faximage
