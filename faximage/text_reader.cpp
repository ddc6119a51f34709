// The text reader: UTF-8 lines with tabs, drawn with the built-in fax font or
// with a registered rasteriser for a user font.
#include "faximage/text_reader.h"

#include "faximage/fax_errors.h"
#include "platform/resources.h"
#include "platform/stream.h"
#include "runtime/errors.h"
#include "runtime/line_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

namespace faximage {
namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves the code undefined.
constexpr std::array<char32_t, 32> cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The form feed control code: a line is split at it and the text after it starts a new page.
constexpr char32_t formFeed = 12;

// Guards both registered callbacks; readers copy the callback under the lock and call it after
// releasing it.
std::mutex registryMutex;

// A function-local static, built on first use; read and written only while registryMutex is held.
TTextRasterizerFactory &RasterizerFactory() {
  static TTextRasterizerFactory factory;
  return factory;
}

TFaxFontSource &FontSource() {
  static TFaxFontSource source;
  return source;
}

// Strict decoding: any stray continuation or 0xF8+ lead byte, truncated sequence, overlong form,
// value above 0x10FFFF or surrogate makes it return false, so the caller can fall back to
// Windows-1252. Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
bool DecodeUtf8(const std::string &bytes, std::u32string &out) {
  out.clear();
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must be inside the string.
    if (i + size_t(extra) >= bytes.size())
      return false;
    for (int k = 1; k <= extra; ++k) {
      uint8_t n = uint8_t(bytes[i + size_t(k)]);
      if ((n & 0xC0) != 0x80)
        return false;
      c = (c << 6) | (n & 0x3F);
    }
    // The smallest code each length may carry; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    out.push_back(c);
    i += size_t(extra) + 1;
  }
  return true;
}

// Bytes covering the text's pixels, rounded up: 3 characters of the 20-pixel font are 60 bits, so
// 8 bytes.
int BuiltinLen(const TTextReaderData &t) { return int((t.Text.size() * t.GlyphWidth + 7) / 8); }

} // namespace

TTextReaderData::~TTextReaderData() = default;

void RegisterTextRasterizer(TTextRasterizerFactory factory) {
  std::lock_guard lock(registryMutex);
  RasterizerFactory() = std::move(factory);
}

bool TextRasterizerRegistered() {
  std::lock_guard lock(registryMutex);
  return bool(RasterizerFactory());
}

void SetFaxFontSource(TFaxFontSource source) {
  std::lock_guard lock(registryMutex);
  FontSource() = std::move(source);
}

std::u32string DecodeTextLine(const std::string &bytes) {
  std::u32string out;
  if (DecodeUtf8(bytes, out))
    return out;
  // Invalid UTF-8 is reread byte by byte: bytes below 0x80 and from 0xA0 keep their value,
  // 0x80..0x9F go through the table, and undefined codes stay as they are.
  out.clear();
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0 && cp1252High[b - 0x80] != 0)
      c = cp1252High[b - 0x80];
    out.push_back(c);
  }
  return out;
}

// Inverse of the decoding fallback. A code in 0x80..0x9F passes through only when Windows-1252
// leaves it undefined, since otherwise that byte draws another character: U+0081 gives 0x81,
// U+0080 gives '?'. Other characters are looked up in the table, so U+20AC gives 0x80.
uint8_t Windows1252Code(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return uint8_t(c);
  if (c < 0xA0)
    return cp1252High[c - 0x80] == 0 ? uint8_t(c) : uint8_t('?');
  for (size_t i = 0; i < cp1252High.size(); ++i)
    if (cp1252High[i] == c)
      return uint8_t(0x80 + i);
  return uint8_t('?');
}

// ReaderData must hold the TTextReaderData made by NewTextReader.
TTextReaderData &TextReaderOf(TFaxConverterData &cvt) {
  return *static_cast<TTextReaderData *>(cvt.ReaderData);
}

// An enhanced reader gets a rasterizer only when one is registered; without one FontBitmap stays
// null and SetTextExFont refuses. A plain reader sizes Glyphs for 256 glyphs of 96 bytes, the
// doubled standard set.
static int NewTextReader(ConverterPtr &cvt, bool enhanced) {
  auto data = std::make_unique<TTextReaderData>();
  data->Enhanced = enhanced;
  if (enhanced) {
    TTextRasterizerFactory factory;
    {
      std::lock_guard lock(registryMutex);
      factory = RasterizerFactory();
    }
    if (factory)
      data->FontBitmap = factory();
  } else {
    data->Glyphs.assign(textGlyphBuffer, 0);
  }
  int rc = NewConverter(cvt, data.get(), ReadTextLine, OpenTextFile, CloseTextFile, "TXT");
  // Ownership passes to the converter only when NewConverter succeeds; otherwise the unique_ptr
  // frees the data.
  if (rc == 0)
    data.release();
  return rc;
}

int NewTextConverter(ConverterPtr &cvt) { return NewTextReader(cvt, false); }
int NewTextExConverter(ConverterPtr &cvt) { return NewTextReader(cvt, true); }

// Works on an empty pointer as well; the reader data is deleted before the converter itself is
// freed.
void FreeTextConverter(ConverterPtr &cvt) {
  if (cvt) {
    delete static_cast<TTextReaderData *>(cvt->ReaderData);
    cvt->ReaderData = nullptr;
  }
  FreeConverter(cvt);
}

void FreeTextExConverter(ConverterPtr &cvt) { FreeTextConverter(cvt); }

void SetTextTabStop(TFaxConverterData &cvt, uint32_t size) {
  // A zero tab size is ignored and the old one kept.
  if (size != 0)
    TextReaderOf(cvt).TabSize = size;
}

void SetTextLinesPerPage(TFaxConverterData &cvt, uint32_t lines) {
  // 0 puts no limit on lines per page.
  TextReaderOf(cvt).LinesPerPage = lines;
}

int LoadFaxFont(TFaxConverterData &cvt, const std::string & /*fontName*/, int size, bool highRes) {
  TTextReaderData &t = TextReaderOf(cvt);
  if (t.Enhanced)
    return ecBadArgument;
  std::optional<std::span<const std::byte>> blob;
  {
    std::lock_guard lock(registryMutex);
    blob = FontSource() ? FontSource()() : platform::FindResource("faxfont.bin");
  }
  // The blob must be exactly 16384 bytes. The standard set is 256 glyphs of 48 bytes starting at
  // 4096, which ends exactly at 16384; the small set is 256 glyphs of 16 bytes starting at 0.
  if (!blob || blob->size() != faxFontSize)
    return ecFontNotFound;
  bool standard = size == faxFontStandard;
  t.BytesPerGlyph = standard ? 48 : 16;
  t.GlyphWidth = standard ? 20 : 12;
  t.BytesPerRow = standard ? 3 : 2;
  t.TextRows = standard ? 16 : 8;
  size_t offset = standard ? faxFontStandardOffset : 0;
  std::fill(t.Glyphs.begin(), t.Glyphs.end(), 0);
  std::memcpy(t.Glyphs.data(), blob->data() + offset, 256 * size_t(t.BytesPerGlyph));
  // High resolution repeats every glyph row, so each glyph's byte count and row count double; the
  // copy into a temporary vector keeps the source intact.
  if (highRes) {
    // From the last glyph down, so no glyph is overwritten before it moves.
    for (int c = 255; c >= 0; --c) {
      std::vector<uint8_t> glyph(t.Glyphs.begin() + c * t.BytesPerGlyph,
                                 t.Glyphs.begin() + (c + 1) * t.BytesPerGlyph);
      uint8_t *dest = t.Glyphs.data() + size_t(c) * 2 * t.BytesPerGlyph;
      for (uint32_t r = 0; r < t.TextRows; ++r) {
        std::memcpy(dest + 2 * r * t.BytesPerRow, &glyph[r * t.BytesPerRow], t.BytesPerRow);
        std::memcpy(dest + (2 * r + 1) * t.BytesPerRow, &glyph[r * t.BytesPerRow], t.BytesPerRow);
      }
    }
    t.BytesPerGlyph *= 2;
    t.TextRows *= 2;
  }
  // The mask keeps the leftmost GlyphWidth bits: for the 20-pixel set, three bytes fill bits
  // 31..8, and the last 4 bits of the third byte are dropped.
  t.GlyphRows.assign(256 * size_t(t.TextRows), 0);
  const uint32_t keep = ~uint32_t(0) << (32 - t.GlyphWidth);
  for (size_t c = 0; c < 256; ++c)
    for (uint32_t r = 0; r < t.TextRows; ++r) {
      const uint8_t *src = t.Glyphs.data() + c * t.BytesPerGlyph + size_t(r) * t.BytesPerRow;
      uint32_t bits = 0;
      for (uint32_t i = 0; i < t.BytesPerRow && i < 4; ++i)
        bits |= uint32_t(src[i]) << (24 - 8 * i);
      t.GlyphRows[c * t.TextRows + r] = bits & keep;
    }
  t.FontLoaded = true;
  return 0;
}

int SetTextExFont(TFaxConverterData &cvt, const FontSpec &font, bool highRes) {
  TTextReaderData &t = TextReaderOf(cvt);
  if (!t.Enhanced || !t.FontBitmap)
    return ecBadArgument;
  // Width left of a positive margin; rows are rounded up to an even byte count, e.g. 1728 pixels
  // give 216 bytes, so at standard resolution half a row doubles into a whole one.
  int64_t width = int64_t(cvt.ResWidth) - std::max<int32_t>(cvt.LeftMargin, 0);
  if (width <= 0)
    return ecBadArgument;
  uint32_t height = t.FontBitmap->MeasureHeight(font, highRes);
  uint32_t rowBytes = uint32_t((width + 15) / 16 * 2);
  uint64_t size = uint64_t(rowBytes) * height;
  if (size > textExMaxBits || height == 0)
    return ecFontTooLarge;
  // RenderTextRow reads HighRes to choose between copying and doubling.
  cvt.HighRes = highRes;
  t.FontBitmap->SetFont(font, highRes, uint32_t(width), height, rowBytes);
  t.TextRows = height;
  t.RowBytes = rowBytes;
  // Bits is reallocated only when its size changes.
  if (size != t.BitsSize) {
    t.BitsSize = uint32_t(size);
    t.Bits.assign(size, 0);
  }
  return 0;
}

void RenderTextRow(TFaxConverterData &cvt, const std::u32string &text, uint32_t row,
                   uint8_t *dest) {
  TTextReaderData &t = TextReaderOf(cvt);
  // Rows are 1-based; 0 or a row past TextRows draws nothing.
  if (row == 0 || row > t.TextRows)
    return;
  if (!t.Enhanced) {
    if (!t.FontLoaded)
      return;
    constexpr uint32_t maxBits = cvtLineBuffer * 8;
    // Points at this row of glyph 0; glyph code c's row is c * TextRows further on.
    const uint32_t *rows = t.GlyphRows.data() + (row - 1);
    uint32_t bit = 0;
    for (char32_t ch : text) {
      // Drawing stops before a glyph would pass the end of the line buffer.
      if (bit + t.GlyphWidth > maxBits)
        break;
      uint32_t pixels = rows[size_t(Windows1252Code(ch)) * t.TextRows];
      if (pixels != 0) {
        // The glyph row moved to its bit offset, ORed in a byte at a time; only the
        // bytes the glyph covers are touched.
        uint64_t placed = (uint64_t(pixels) << 32) >> (bit & 7);
        // Example: the fourth 12-pixel glyph starts at bit 36, so byte 4 at offset 4, and (4 + 12
        // + 7) / 8 = 2 bytes are touched.
        uint32_t bytes = ((bit & 7) + t.GlyphWidth + 7) / 8;
        uint8_t *p = dest + (bit >> 3);
        for (uint32_t i = 0; i < bytes; ++i)
          p[i] |= uint8_t(placed >> (56 - 8 * i));
      }
      bit += t.GlyphWidth;
    }
    return;
  }
  if (t.Bits.empty() || !t.FontBitmap)
    return;
  // Row 1 draws the whole line into Bits; later rows take successive slices, so rows must come in
  // order from 1.
  if (row == 1) {
    t.FontBitmap->Draw(text, t.Bits);
    t.RowOffset = 0;
  }
  if (size_t(t.RowOffset) + t.RowBytes > t.Bits.size())
    return;
  const uint8_t *src = t.Bits.data() + t.RowOffset;
  if (cvt.HighRes) {
    for (uint32_t i = 0; i < t.RowBytes; ++i)
      dest[i] |= src[i];
  } else {
    // Each source bit becomes two adjacent bits, e.g. 0x81 becomes 0xC003; only the first half of
    // the source row is used, doubled to fill the whole width.
    static const std::array<uint16_t, 256> doubled = [] {
      std::array<uint16_t, 256> d{};
      for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
          if ((v >> b) & 1)
            d[size_t(v)] |= uint16_t(3u << (2 * b));
      return d;
    }();
    for (uint32_t i = 0; i < t.RowBytes / 2; ++i) {
      uint16_t wide = doubled[src[i]];
      dest[2 * i] |= uint8_t(wide >> 8);
      dest[2 * i + 1] |= uint8_t(wide);
    }
  }
  t.RowOffset += t.RowBytes;
}

std::optional<uint32_t> TextLineInkWidth(bool enhanced, const FontSpec &font, bool highRes,
                                         const std::u32string &text) {
  ConverterPtr cvt;
  if ((enhanced ? NewTextExConverter(cvt) : NewTextConverter(cvt)) != 0)
    return std::nullopt;
  // The wider line, so a line too long for the narrower one shows by how much.
  SetConverterWidth(*cvt, 2);
  SetConverterResolution(*cvt, highRes);
  // The built-in font is always measured with its small set.
  int rc =
      enhanced ? SetTextExFont(*cvt, font, highRes) : LoadFaxFont(*cvt, "", faxFontSmall, highRes);
  std::optional<uint32_t> width;
  if (rc == 0) {
    width = 0;
    std::vector<uint8_t> row(cvtLineBuffer);
    for (uint32_t r = 1; r <= TextReaderOf(*cvt).TextRows; ++r) {
      std::fill(row.begin(), row.end(), uint8_t{0});
      RenderTextRow(*cvt, text, r, row.data());
      // Scans from the right for the last byte with ink in this row; the widest row across all
      // glyph rows wins.
      for (size_t i = row.size(); i-- > 0;)
        if (row[i] != 0) {
          // Past the lowest set bit of the last byte with ink.
          const uint32_t end = uint32_t(i * 8 + 8 - std::countr_zero(unsigned(row[i])));
          // Rendering starts at byte 0, so a positive left margin is added to place the ink on the
          // page line.
          width = std::max(*width, uint32_t(std::max(cvt->LeftMargin, 0)) + end);
          break;
        }
    }
  }
  if (enhanced)
    FreeTextExConverter(cvt);
  else
    FreeTextConverter(cvt);
  return width;
}

std::u32string ExpandTabs(const std::u32string &source, uint32_t tabSize) {
  // A zero tab size counts as 1.
  if (tabSize == 0)
    tabSize = 1;
  std::u32string out;
  for (char32_t c : source) {
    if (c == 0 || out.size() >= textMaxChars)
      break;
    if (c == U'\t') {
      // A tab always adds at least one blank: with tabSize 4, lengths 3, 4 and 5 pad to 4, 8 and
      // 8.
      size_t stop = (out.size() / tabSize + 1) * tabSize;
      out.append(std::min(stop, textMaxChars) - out.size(), U' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int OpenTextFile(TFaxConverterData &cvt, const std::string &fileName) {
  TTextReaderData &t = TextReaderOf(cvt);
  // Page state is cleared first so a converter can open file after file; after a failed open
  // Reader stays empty, and ReadTextLine refuses.
  t.LinesOnPage = 0;
  t.Row = 0;
  t.Remainder.clear();
  t.HasRemainder = false;
  t.Reader.reset();
  try {
    t.Reader =
        std::make_unique<runtime::TLineReader>(std::make_unique<platform::TFileStream>(fileName));
    cvt.BytesTotal = uint64_t(std::max<int64_t>(t.Reader->StreamSize(), 0));
  } catch (const std::exception &e) {
    t.Reader.reset();
    return runtime::ErrorCodeOf(e);
  }
  return 0;
}

void CloseTextFile(TFaxConverterData &cvt) { TextReaderOf(cvt).Reader.reset(); }

// Splits a line at its first form feed and makes it the current text.
static void TakeLine(TFaxConverterData &cvt, TTextReaderData &t, std::u32string line) {
  // Only the first form feed splits the line; later ones stay in Remainder and split it when it is
  // taken in turn.
  size_t ff = line.find(formFeed);
  if (ff != std::u32string::npos) {
    t.Remainder = line.substr(ff + 1, textMaxChars);
    t.HasRemainder = true;
    line.resize(ff);
  }
  t.Text = ExpandTabs(line, t.TabSize);
  if (!t.Enhanced) {
    // Characters that fit beside the margin: 1728 / 12 = 144 minus 100 / 12 = 8 leaves 136; a
    // negative result clamps to 0.
    int64_t cut = int64_t(cvt.ResWidth / t.GlyphWidth) -
                  int64_t(std::max<int32_t>(cvt.LeftMargin, 0) / int32_t(t.GlyphWidth));
    t.Text.resize(size_t(std::clamp<int64_t>(cut, 0, int64_t(t.Text.size()))));
  }
}

static int NextFileLine(TFaxConverterData &cvt, TTextReaderData &t, std::u32string &line) {
  try {
    // A line uses at most textMaxChars characters (of up to four bytes each) before its
    // first form feed and as many after it: a huge line is never held whole.
    line = DecodeTextLine(t.Reader->ReadLine(4 * textMaxChars, char(formFeed)));
  } catch (const std::exception &e) {
    return runtime::ErrorCodeOf(e);
  }
  // Progress is refreshed after every line read; negative stream values count as 0.
  cvt.BytesRead = uint64_t(std::max<int64_t>(t.Reader->BytesRead(), 0));
  cvt.BytesTotal = uint64_t(std::max<int64_t>(t.Reader->StreamSize(), 0));
  return 0;
}

int ReadTextLine(TFaxConverterData &cvt, uint8_t *raster, int &len, bool &endOfPage,
                 bool &morePages) {
  TTextReaderData &t = TextReaderOf(cvt);
  if (!t.Reader || (!t.Enhanced && !t.FontLoaded) || t.TextRows == 0)
    return ecBadArgument;
  // Row 0 means the next text line is needed; otherwise its pixel rows 1..TextRows are still being
  // drawn.
  if (t.Row == 0) {
    bool fromFormFeed = t.HasRemainder;
    std::u32string line;
    if (fromFormFeed) {
      line = std::move(t.Remainder);
      t.Remainder.clear();
      t.HasRemainder = false;
    } else if (t.Reader->AtEnd()) {
      // A page started when the text has just run out holds one white line.
      morePages = false;
      endOfPage = cvt.CurrentLine != 1;
      len = endOfPage ? 0 : int(cvt.ResWidth / 8);
      return 0;
    } else if (int rc = NextFileLine(cvt, t, line)) {
      return rc;
    }
    TakeLine(cvt, t, line);
    t.Row = 1;
    ++t.LinesOnPage;
    if (fromFormFeed || (t.LinesPerPage > 0 && t.LinesOnPage > t.LinesPerPage)) {
      endOfPage = true;
      len = 0;
      // The line goes to the next page; text after a form feed is kept even on
      // the last line. What a form feed leaves empty is dropped, and so is the
      // empty line the reader gives after the last line end.
      bool carried =
          fromFormFeed ? !line.empty() : !(line.empty() && t.Reader->AtEnd() && !t.HasRemainder);
      // Nothing was carried, so one more line is read to learn whether any text remains for
      // another page.
      if (!carried && !t.Reader->AtEnd()) {
        if (int rc = NextFileLine(cvt, t, line))
          return rc;
        TakeLine(cvt, t, line);
        carried = !(line.empty() && t.Reader->AtEnd() && !t.HasRemainder);
      }
      morePages = carried || t.HasRemainder;
      t.LinesOnPage = carried ? 1 : 0;
      t.Row = carried ? 1 : 0;
      return 0;
    }
  }
  // Built-in text is as wide as its glyphs; enhanced text always spans the page width.
  len = t.Enhanced ? int(cvt.ResWidth / 8) : BuiltinLen(t);
  RenderTextRow(cvt, t.Text, t.Row, raster);
  // After its last pixel row the line is done, and the next call reads a new one.
  if (++t.Row > t.TextRows)
    t.Row = 0;
  endOfPage = false;
  morePages = true;
  return 0;
}

} // namespace faximage
