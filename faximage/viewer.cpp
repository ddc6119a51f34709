// The viewer engine: bit copies and turns of mono images, pages decoded and
// scaled for showing, scrolling, marking, copying and painting.
#include "faximage/viewer.h"

#include "faximage/fax_errors.h"
#include "faximage/qff_format.h"
#include "faximage/unpacker_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

namespace faximage {

// Set while pages are being loaded. The page moves, GotoPage and PreparePage return at once while
// it is set, so a request that arrives during a decode does not start another load.
bool PageLoadBusy = false;

namespace {

// Rounds the width up to whole 16-bit units and gives the result in bytes. For example, width 17
// gives (17 + 15) / 16 * 2 = 4 bytes, width 16 gives 2, and width 0 gives 0.
uint32_t StrideFor(uint32_t width) { return (width + 15) / 16 * 2; }

// Replaces the image with a zero-filled one, which is all white because 1 = black. If the
// allocation fails, the image is left empty and the result is ecOutOfMemory.
int Allocate(MonoImage &image, uint32_t width, uint32_t height) {
  image = MonoImage{};
  image.Width = width;
  image.Height = height;
  image.Stride = StrideFor(width);
  try {
    image.Bytes.assign(size_t(image.Stride) * height, 0);
  } catch (const std::bad_alloc &) {
    image = MonoImage{};
    return ecOutOfMemory;
  }
  return 0;
}

// Maps each byte to the same bits in reverse order; for example 0x01 gives 0x80 and 0x03 gives
// 0xC0. The table is built once, on the first call.
const std::array<uint8_t, 256> &ReverseTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      uint8_t r = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
          r |= uint8_t(0x80 >> i);
      t[size_t(b)] = r;
    }
    return t;
  }();
  return table;
}

// Transposes an 8 × 8 bit block: row r in byte 7 - r of x (row 0 highest),
// column c at bit 7 - c of its byte.
uint64_t Transpose8(uint64_t x) {
  uint64_t t;
  // Each of the three rounds swaps blocks that mirror each other across the diagonal: first single
  // bits, then 2 × 2 blocks, then 4 × 4 blocks. Each round moves the pairs with one masked xor.
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x = x ^ t ^ (t << 28);
  return x;
}

// Byte i of a row that may end before it (white beyond the row).
inline uint8_t ByteAt(const uint8_t *row, uint32_t rowBytes, uint32_t i) {
  return i < rowBytes ? row[i] : 0;
}

// Copies w bits starting at bit srcX of src (row of srcBytes bytes) to the start of dst.
void CopyBits(const uint8_t *src, uint32_t srcBytes, uint32_t srcX, uint8_t *dst, uint32_t w) {
  // sh is the bit offset inside the first source byte, and n is the count of destination bytes.
  // For srcX = 10: first = 1 and sh = 2, so dst[0] = src[1] << 2 | src[2] >> 6.
  uint32_t sh = srcX & 7, first = srcX >> 3, n = (w + 7) / 8;
  if (sh == 0) {
    for (uint32_t j = 0; j < n; ++j)
      dst[j] = ByteAt(src, srcBytes, first + j);
  } else {
    for (uint32_t j = 0; j < n; ++j)
      dst[j] = uint8_t(ByteAt(src, srcBytes, first + j) << sh |
                       ByteAt(src, srcBytes, first + j + 1) >> (8 - sh));
  }
  // Clears the bits past w in the last byte. For w = 10: n = 2 and the mask is 0xFF00 >> 2, which
  // as a byte is 0xC0, so only the 2 leftmost bits stay.
  if (w & 7)
    dst[n - 1] &= uint8_t(0xFF00 >> (w & 7));
}

// Inverts bits [x0, x1] of a row.
void InvertBits(uint8_t *row, int32_t x0, int32_t x1) {
  // Whole bytes are flipped where a byte starts at x and fits inside the range, and single bits
  // elsewhere. For [3, 20]: bits 3–7 one at a time, byte 1 (bits 8–15) whole, then bits 16–20 one
  // at a time.
  for (int32_t x = x0; x <= x1;) {
    if ((x & 7) == 0 && x + 7 <= x1) {
      row[x >> 3] = uint8_t(~row[x >> 3]);
      x += 8;
    } else {
      row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
      ++x;
    }
  }
}

// Clears the bits of each row beyond width.
void ClearPadding(MonoImage &image) {
  // Nothing lies beyond the width when the row fills its stride. The turns call this last so that
  // the bits past Width read as white in every row.
  if (image.Width >= image.Stride * 8)
    return;
  for (uint32_t y = 0; y < image.Height; ++y) {
    uint8_t *row = image.Bytes.data() + size_t(y) * image.Stride;
    // Keeps only the leftmost Width & 7 bits of the partial byte, then zeroes the bytes after it.
    // For width 20 and stride 4: byte 2 is masked with 0xF0 and byte 3 is zeroed.
    if (image.Width & 7)
      row[image.Width >> 3] &= uint8_t(0xFF00 >> (image.Width & 7));
    std::fill(row + (image.Width + 7) / 8, row + image.Stride, 0);
  }
}

// Shows the busy cursor for the life of the scope and puts the previous cursor back on every way
// out, early returns included.
class BusyScope {
public:
  explicit BusyScope(TViewer &v) : v_(v), previous_(v.Window.SetCursor(v.BusyCursor)) {}
  ~BusyScope() { v_.Window.SetCursor(previous_); }

private:
  TViewer &v_;
  int32_t previous_;
};

class LoadBusyScope {
public:
  // Restores the previous value rather than false, so a scope nested inside another load leaves
  // the flag set.
  LoadBusyScope() : previous_(std::exchange(PageLoadBusy, true)) {}
  ~LoadBusyScope() { PageLoadBusy = previous_; }

private:
  bool previous_;
};

// The unpacker yields to the message loop while it decodes; a request that
// arrives then must not start a second decode on it.
class DecodeScope {
public:
  // DecodePage enters this only after seeing the flag clear, so clearing it on exit matches the
  // state before.
  explicit DecodeScope(bool &flag) : flag_(flag) { flag_ = true; }
  ~DecodeScope() { flag_ = false; }

private:
  bool &flag_;
};

} // namespace

// Works on groups of 8 source rows taken from the bottom up: group g becomes byte column g of
// every output row. For each source byte column bx, the 8 row bytes are packed into one word and
// transposed. Byte j of the result is then output row 8 * bx + j. For a 10 × 3 source the output
// is 3 × 10, with one group whose rows 0–2 are source rows 2, 1 and 0.
int TurnQuarterClockwise(const MonoImage &src, MonoImage &dest) {
  // Source (x, y) goes to (H - 1 - y, x).
  MonoImage out;
  if (int rc = Allocate(out, src.Height, src.Width))
    return rc;
  const uint32_t srcBytes = (src.Width + 7) / 8, groups = (src.Height + 7) / 8;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint8_t *rows[8];
    for (uint32_t r = 0; r < 8; ++r) {
      // Signed, because the top group can reach above row 0. Rows past the top are null and read
      // as white.
      int64_t y = int64_t(src.Height) - 1 - int64_t(8 * g + r);
      rows[r] = y >= 0 ? src.Bytes.data() + size_t(y) * src.Stride : nullptr;
    }
    for (uint32_t bx = 0; bx < srcBytes; ++bx) {
      uint64_t x = 0;
      for (uint32_t r = 0; r < 8; ++r)
        if (rows[r])
          x |= uint64_t(rows[r][bx]) << (56 - 8 * r);
      // The output starts all white, so a block with no black needs no transpose or store.
      if (!x)
        continue;
      x = Transpose8(x);
      for (uint32_t j = 0; j < 8; ++j) {
        uint32_t y = 8 * bx + j;
        // Transposed bytes for source bits past the width would fall below the last output row, so
        // the loop stops there.
        if (y >= out.Height)
          break;
        out.Bytes[size_t(y) * out.Stride + g] = uint8_t(x >> (56 - 8 * j));
      }
    }
  }
  ClearPadding(out);
  dest = std::move(out);
  return 0;
}

int TurnHalf(const MonoImage &src, MonoImage &dest) {
  // Source (x, y) goes to (W - 1 - x, H - 1 - y): each row reversed whole, in
  // 16-bit units, then moved left over the padding it brought along.
  MonoImage out;
  if (int rc = Allocate(out, src.Width, src.Height))
    return rc;
  const auto &rev = ReverseTable();
  // pad is the count of padding bits after the pixels in a row. Reversing the row moves that
  // padding to the front, so the row must then be shifted left by pad bits.
  const uint32_t bytes = out.Stride, pad = bytes * 8 - src.Width;
  std::vector<uint8_t> row(bytes + 1, 0);
  for (uint32_t y = 0; y < src.Height; ++y) {
    const uint8_t *s = src.Bytes.data() + size_t(y) * src.Stride;
    // The row is copied into a zeroed buffer first, so the source is only read and the reversal
    // has a fixed-size row to work on.
    std::fill(row.begin(), row.end(), 0);
    std::memcpy(row.data(), s, std::min(bytes, src.Stride));
    // The rows also swap top for bottom: source row y lands at row H - 1 - y.
    uint8_t *d = out.Bytes.data() + size_t(src.Height - 1 - y) * out.Stride;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      // The unit at i lands mirrored at bytes - 2 - i.
      uint16_t w = uint16_t(row[i] << 8 | row[i + 1]);
      // Reverses the 16-bit unit by bit-reversing each of its bytes and swapping the two bytes.
      uint16_t r = uint16_t(rev[w & 0xFF] << 8 | rev[w >> 8]);
      d[bytes - 2 - i] = uint8_t(r >> 8);
      d[bytes - 1 - i] = uint8_t(r);
    }
    if (pad) {
      // Example: width 20 with stride 4 gives pad 12. After the reversal the pixels sit in bits
      // 12–31, so the row shifts left by 1 byte and 4 bits. Working in place is fine because each
      // step reads at or to the right of the byte it writes.
      uint32_t byteShift = pad / 8, bitShift = pad % 8;
      for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t a = i + byteShift;
        uint8_t hi = a < bytes ? d[a] : 0, lo = a + 1 < bytes ? d[a + 1] : 0;
        d[i] = bitShift ? uint8_t(hi << bitShift | lo >> (8 - bitShift)) : hi;
      }
    }
  }
  ClearPadding(out);
  dest = std::move(out);
  return 0;
}

// Three quarters clockwise: a quarter turn followed by a half turn.
int TurnQuarterCounterClockwise(const MonoImage &src, MonoImage &dest) {
  MonoImage quarter;
  if (int rc = TurnQuarterClockwise(src, quarter))
    return rc;
  return TurnHalf(quarter, dest);
}

int TurnImage(const MonoImage &src, int32_t quarters, MonoImage &dest) {
  // Brings any count, negative ones included, into 0–3; for example -1 gives ((-1 % 4) + 4) % 4 =
  // 3. A count of 0 just copies the image.
  switch (((quarters % 4) + 4) % 4) {
  case 1:
    return TurnQuarterClockwise(src, dest);
  case 2:
    return TurnHalf(src, dest);
  case 3:
    return TurnQuarterCounterClockwise(src, dest);
  default:
    try {
      dest = src;
    } catch (const std::bad_alloc &) {
      return ecOutOfMemory;
    }
    return 0;
  }
}

TViewer::TViewer(TViewerHost &host) : Window(host) {
  // The unpacker gets no owner and no output procedure here. The result is kept in createRc_.
  createRc_ = NewUnpacker(Unpacker, nullptr, nullptr);
}

TViewer::~TViewer() {
  // A mark still being dragged holds the mouse capture, and possibly the auto-scroll timer; both
  // are released before the unpacker goes.
  if (Marking) {
    Window.CaptureMouse(false);
    if (AutoScrolling)
      Window.SetAutoScrollTimer(false);
  }
  FreeUnpacker(Unpacker);
  Pages.clear();
}

bool TViewer::ValidPage() const {
  // True only when the current page is in range and its image is loaded.
  return HasPages() && CurPage >= 1 && CurPage <= NumPages && Pages[size_t(CurPage - 1)].Loaded();
}

// Without scaling, the page image itself is shown. With scaling, the scaled copy made by MakeShown
// is shown, or nothing if that copy could not be made, in which case Paint leaves the view white
// and Copy reports no image.
const MonoImage *TViewer::Shown() const {
  if (!ValidPage())
    return nullptr;
  if (HMult == HDiv && VMult == VDiv)
    return &Pages[size_t(CurPage - 1)].Bitmap;
  return scaledValid_ ? &scaled_ : nullptr;
}

void TViewer::MakeShown() {
  // The old scaled copy is dropped first, so a failed or unneeded rebuild never leaves a stale
  // image showing.
  scaled_ = MonoImage{};
  scaledValid_ = false;
  if (!ValidPage() || (HMult == HDiv && VMult == VDiv))
    return;
  const MonoImage &page = Pages[size_t(CurPage - 1)].Bitmap;
  if (ScaleRaster(page.Bytes.data(), page.Stride, page.Width, page.Height, uint32_t(HMult),
                  uint32_t(HDiv), uint32_t(VMult), uint32_t(VDiv), scaled_) == 0)
    scaledValid_ = true;
}

void TViewer::Client(int32_t &cw, int32_t &ch) const {
  // Both are zeroed before the host fills them in.
  cw = ch = 0;
  Window.ClientSize(cw, ch);
}

void TViewer::ForgetPage(TViewerPage &page) {
  // The pixel memory goes back to the unpacker for its next collection, and then the entry is
  // reset to its defaults.
  if (Unpacker)
    GiveBackPageMemory(*Unpacker, std::move(page.Bitmap.Bytes));
  page = TViewerPage{};
}

void TViewer::CloseFile() {
  // Bumps the generation. Any load loop that took note of the old one sees the change after its
  // decode and stops without touching the new state.
  ++fileGeneration_;
  for (auto &p : Pages)
    ForgetPage(p);
  Pages.clear();
  scaled_ = MonoImage{};
  scaledValid_ = false;
  NumPages = CurPage = VScrollPos = HScrollPos = 0;
  Marked = false;
  FileName.clear();
}

int TViewer::DecodePage(int32_t page, MonoImage &image) {
  // Refuses a second decode while one is still running on the shared unpacker.
  if (decoding_)
    return ecBadArgument;
  DecodeScope decoding(decoding_);
  BusyScope busy(*this);
  // Asks for inverted output. A page without lines comes back empty and is turned into a 16 × 1
  // white image, so every decoded page has pixels.
  int rc = UnpackPageToBitmap(*Unpacker, FileName, uint32_t(page), true, image);
  if (!rc && image.Empty())
    rc = Allocate(image, 16, 1);
  return rc;
}

int TViewer::SetFile(const std::string &name) {
  if (decoding_)
    return ecBadArgument;
  if (name.empty()) {
    CloseFile();
    Window.InvalidateAll();
    RecalcScrollBars();
    return 0;
  }
  std::error_code ec;
  // The name is checked before anything is closed, so a missing or non-QFF file leaves the current
  // fax open.
  if (!std::filesystem::is_regular_file(name, ec))
    return ecFileNotFound;
  if (!IsQffFile(name))
    return ecNotQffFile;
  CloseFile();
  FileName = name;
  RecalcScrollBars();
  Window.InvalidateAll();
  TQffFileHeader header;
  if (int rc = ReadQffHeader(name, header))
    return rc;
  const uint64_t generation = fileGeneration_;
  NumPages = header.PageCount;
  // One entry per page, none of them loaded yet.
  Pages.assign(size_t(NumPages), TViewerPage{});
  // With LoadWholeFax every page is decoded now; otherwise only the first is, and PreparePage
  // decodes the others on demand.
  const int32_t last = LoadWholeFax ? NumPages : std::min(NumPages, 1);
  std::optional<LoadBusyScope> loading(std::in_place);
  for (int32_t p = 1; p <= last; ++p) {
    MonoImage image;
    int rc = DecodePage(p, image);
    if (generation != fileGeneration_)
      return 0; // another file was opened meanwhile
    if (rc)
      return rc;
    TViewerPage &entry = Pages[size_t(p - 1)];
    entry.Width = int32_t(image.Width);
    entry.Height = int32_t(image.Height);
    entry.Bitmap = std::move(image);
  }
  // Cleared before PreparePage, which would otherwise return at once because PageLoadBusy is still
  // set.
  loading.reset();
  // A new file always starts on page 1, unrotated and unscaled.
  CurPage = NumPages > 0 ? 1 : 0;
  Rotation = 0;
  HMult = HDiv = VMult = VDiv = 1;
  PreparePage();
  return 0;
}

// Makes CurPage the shown page. In one-page mode an unloaded page is decoded and turned to the
// current Rotation. Every path then resets scrolling and the mark, sizes and rebuilds the scaled
// image, updates the scroll bars, repaints and tells the host.
void TViewer::PreparePage() {
  if (!HasPages() || PageLoadBusy || CurPage < 1 || CurPage > NumPages)
    return;
  LoadBusyScope loadBusy;
  TViewerPage &entry = Pages[size_t(CurPage - 1)];
  if (!LoadWholeFax && !entry.Loaded()) {
    // In one-page mode at most one page image is held. The others are forgotten before the decode,
    // so their memory is there for the unpacker to reuse.
    for (auto &p : Pages)
      ForgetPage(p);
    scaled_ = MonoImage{};
    scaledValid_ = false;
    const uint64_t generation = fileGeneration_;
    const int32_t page = CurPage;
    MonoImage image;
    int rc = DecodePage(page, image);
    // The file or the page changed while the decode yielded, so this result no longer belongs to
    // what is shown and is dropped.
    if (generation != fileGeneration_ || page != CurPage)
      return;
    if (rc) {
      Window.ViewerError(rc);
      CloseFile();
      Window.InvalidateAll();
      RecalcScrollBars();
      return;
    }
    if (Rotation != 0) {
      MonoImage turned;
      // A page equal to FailTurnAtPage takes the failure path, as if the turn had run out of
      // memory.
      rc = CurPage == FailTurnAtPage ? ecOutOfMemory : TurnImage(image, Rotation, turned);
      if (rc) {
        Window.ViewerError(ecOutOfMemory);
        CloseFile();
        Window.InvalidateAll();
        RecalcScrollBars();
        return;
      }
      // The unturned pixels are handed back for the next collection.
      GiveBackPageMemory(*Unpacker, std::move(image.Bytes));
      image = std::move(turned);
    }
    TViewerPage &fresh = Pages[size_t(CurPage - 1)];
    fresh.Width = int32_t(image.Width);
    fresh.Height = int32_t(image.Height);
    fresh.Bitmap = std::move(image);
  }
  const TViewerPage &current = Pages[size_t(CurPage - 1)];
  VScrollPos = HScrollPos = 0;
  // The image size in shown pixels, computed in 64 bits. For example, width 1728 at 3/2 gives
  // 2592.
  ImageWidth = int32_t(int64_t(current.Width) * HMult / HDiv);
  ImageHeight = int32_t(int64_t(current.Height) * VMult / VDiv);
  Marked = false;
  if (Marking)
    EndMarking();
  MakeShown();
  RecalcScrollBars();
  Window.InvalidateAll();
  Window.PageChange(CurPage);
}

void TViewer::RecalcScrollBars() {
  if (HasPages()) {
    int32_t cw, ch;
    Client(cw, ch);
    // The maximum is how far the image overhangs the client area; for example 2592 − 800 = 1792.
    // When the image fits, the maximum is held at the current position rather than 0, so a view
    // scrolled off the origin keeps its place until it scrolls back.
    HScrollMax = cw < ImageWidth ? ImageWidth - cw : HScrollPos;
    VScrollMax = ch < ImageHeight ? ImageHeight - ch : VScrollPos;
  } else {
    HScrollMax = VScrollMax = 0;
  }
  Window.SetScrollRange(false, HScrollMax);
  Window.SetScrollRange(true, VScrollMax);
  Window.SetScrollPos(false, HScrollPos);
  Window.SetScrollPos(true, VScrollPos);
}

void TViewer::Resize() {
  if (InSizeHandler)
    return;
  InSizeHandler = true;
  RecalcScrollBars();
  InSizeHandler = false;
}

void TViewer::ScrollUp(int32_t a) {
  if (!HasPages())
    return;
  // Limited to the distance already scrolled. The contents move down by a, and only the strip
  // exposed at the top is painted.
  a = std::min(a, VScrollPos);
  if (a <= 0)
    return;
  int32_t cw, ch;
  Client(cw, ch);
  VScrollPos -= a;
  Window.ScrollContents(0, a);
  Window.RepaintNow({0, 0, cw - 1, std::min(a, ch) - 1});
  // Back at the top, and not dragging the thumb, the ranges are worked out again. This lets a
  // maximum that was held at the old position drop back to 0.
  if (!VTracking && VScrollPos == 0)
    RecalcScrollBars();
  else
    Window.SetScrollPos(true, VScrollPos);
}

void TViewer::ScrollDown(int32_t a) {
  if (!HasPages())
    return;
  // Limited to the room left before the maximum. The exposed strip at the bottom starts at 0 when
  // a is taller than the client area.
  a = std::min(a, VScrollMax - VScrollPos);
  if (a <= 0)
    return;
  int32_t cw, ch;
  Client(cw, ch);
  VScrollPos += a;
  Window.ScrollContents(0, -a);
  Window.RepaintNow({0, std::max(ch - a, 0), cw - 1, ch - 1});
  Window.SetScrollPos(true, VScrollPos);
}

void TViewer::ScrollLeft(int32_t a) {
  if (!HasPages())
    return;
  a = std::min(a, HScrollPos);
  if (a <= 0)
    return;
  int32_t cw, ch;
  Client(cw, ch);
  HScrollPos -= a;
  // A move wider than the client area leaves nothing to scroll, so the whole window is repainted
  // instead.
  if (a > cw) {
    Window.InvalidateAll();
  } else {
    Window.ScrollContents(a, 0);
    Window.RepaintNow({0, 0, a - 1, ch - 1});
  }
  if (!HTracking && HScrollPos == 0)
    RecalcScrollBars();
  else
    Window.SetScrollPos(false, HScrollPos);
}

void TViewer::ScrollRight(int32_t a) {
  if (!HasPages())
    return;
  a = std::min(a, HScrollMax - HScrollPos);
  if (a <= 0)
    return;
  int32_t cw, ch;
  Client(cw, ch);
  HScrollPos += a;
  if (a > cw) {
    Window.InvalidateAll();
  } else {
    Window.ScrollContents(-a, 0);
    Window.RepaintNow({cw - a, 0, cw - 1, ch - 1});
  }
  Window.SetScrollPos(false, HScrollPos);
}

void TViewer::EndVert() {
  int32_t cw, ch;
  Client(cw, ch);
  // An image shorter than the window goes back to the top; otherwise the view goes to the bottom.
  if (ImageHeight < ch)
    ScrollUp(VScrollPos);
  else
    ScrollDown(VScrollMax - VScrollPos);
}

void TViewer::EndHorz() {
  int32_t cw, ch;
  Client(cw, ch);
  if (ImageWidth < cw)
    ScrollLeft(HScrollPos);
  else
    ScrollRight(HScrollMax - HScrollPos);
}

void TViewer::ScrollRequest(bool vertical, int32_t request, int32_t thumbPos) {
  bool &tracking = vertical ? VTracking : HTracking;
  // Every request except the end of a scroll marks the bar as tracking. While it is tracking,
  // ScrollUp and ScrollLeft do not work out the ranges again.
  if (request != sbEndScroll)
    tracking = true;
  const int32_t step = vertical ? VScrollStep : HScrollStep;
  auto back = [&](int32_t a) { vertical ? ScrollUp(a) : ScrollLeft(a); };
  auto forward = [&](int32_t a) { vertical ? ScrollDown(a) : ScrollRight(a); };
  switch (request) {
  case sbLineUp:
    back(step);
    break;
  case sbLineDown:
    forward(step);
    break;
  // A page step is ten line steps.
  case sbPageUp:
    back(step * 10);
    break;
  case sbPageDown:
    forward(step * 10);
    break;
  case sbTop:
    vertical ? HomeVert() : HomeHorz();
    break;
  case sbBottom:
    vertical ? EndVert() : EndHorz();
    break;
  case sbThumbPosition:
  case sbThumbTrack: {
    if (!HasPages())
      break;
    int32_t cw, ch;
    Client(cw, ch);
    int32_t &pos = vertical ? VScrollPos : HScrollPos;
    const int32_t max = vertical ? VScrollMax : HScrollMax;
    // The thumb position is clamped to [0, max]. A jump of more than one client width or height,
    // say 0 → 900 with a client height of 600, is painted whole instead of scrolled.
    const int32_t target = std::clamp(thumbPos, 0, std::max(max, 0));
    const int32_t distance = target - pos;
    if (std::abs(distance) > (vertical ? ch : cw)) {
      pos = target;
      Window.InvalidateAll();
      Window.SetScrollPos(vertical, pos);
    } else if (distance < 0) {
      back(-distance);
    } else {
      forward(distance);
    }
    break;
  }
  case sbEndScroll:
    tracking = false;
    // A drag that ended at the start lets a held maximum fall back, as ScrollUp does outside a
    // drag.
    if ((vertical ? VScrollPos : HScrollPos) == 0)
      RecalcScrollBars();
    break;
  default:
    break;
  }
}

void TViewer::VScroll(int32_t request, int32_t thumbPos) { ScrollRequest(true, request, thumbPos); }
void TViewer::HScroll(int32_t request, int32_t thumbPos) {
  ScrollRequest(false, request, thumbPos);
}

void TViewer::NextPage() {
  // Page moves are ignored while a page is still loading.
  if (HasPages() && !PageLoadBusy && CurPage < NumPages) {
    ++CurPage;
    PreparePage();
  }
}

void TViewer::PrevPage() {
  if (HasPages() && !PageLoadBusy && CurPage > 1) {
    --CurPage;
    PreparePage();
  }
}

void TViewer::FirstPage() {
  if (!HasPages() || PageLoadBusy)
    return;
  if (CurPage == 1) {
    HomeVert();
    HomeHorz();
  } else {
    CurPage = 1;
    PreparePage();
  }
}

void TViewer::LastPage() {
  if (!HasPages() || PageLoadBusy)
    return;
  // Already on the last page, only the view goes home; the page is not prepared again.
  if (NumPages == 1 || CurPage == NumPages) {
    HomeVert();
    HomeHorz();
  } else {
    CurPage = NumPages;
    PreparePage();
  }
}

int TViewer::GotoPage(int32_t page) {
  // A request made during a load is dropped but reported as done. A page out of range gives
  // ecBadArgument.
  if (PageLoadBusy)
    return 0;
  if (page <= 0 || page > NumPages)
    return ecBadArgument;
  CurPage = page;
  PreparePage();
  return 0;
}

bool TViewer::KeyDown(int32_t key) {
  // Keys are swallowed while a mark is dragged. CtrlDown follows the Ctrl key through KeyDown and
  // KeyUp.
  if (Marking)
    return true;
  if (key == vkControl) {
    CtrlDown = true;
    return true;
  }
  // With Ctrl, Prior and Next move within the page, Home and End go to the first and last page,
  // and the arrows go ten steps. The result says whether the key was handled.
  const int32_t h = HScrollStep, v = VScrollStep;
  switch (key) {
  case vkPrior:
    CtrlDown ? HomeVert() : PrevPage();
    break;
  case vkNext:
    CtrlDown ? EndVert() : NextPage();
    break;
  case vkEnd:
    CtrlDown ? LastPage() : EndHorz();
    break;
  case vkHome:
    CtrlDown ? FirstPage() : HomeHorz();
    break;
  case vkLeft:
    ScrollLeft(CtrlDown ? h * 10 : h);
    break;
  case vkUp:
    ScrollUp(CtrlDown ? v * 10 : v);
    break;
  case vkRight:
    ScrollRight(CtrlDown ? h * 10 : h);
    break;
  case vkDown:
    ScrollDown(CtrlDown ? v * 10 : v);
    break;
  default:
    return false;
  }
  return true;
}

bool TViewer::KeyUp(int32_t key) {
  if (key != vkControl)
    return false;
  CtrlDown = false;
  return true;
}

void TViewer::RepaintMark(const TViewRect &rect) {
  int32_t cw, ch;
  Client(cw, ch);
  // The rectangle is in image pixels. It is moved into window pixels by the scroll positions and
  // clipped to the client area, and nothing is painted if no part is visible.
  TViewRect r{std::max(rect.Left - HScrollPos, 0), std::max(rect.Top - VScrollPos, 0),
              std::min(rect.Right - HScrollPos, cw - 1),
              std::min(rect.Bottom - VScrollPos, ch - 1)};
  if (r.Left <= r.Right && r.Top <= r.Bottom)
    Window.RepaintNow(r);
}

void TViewer::EndMarking() {
  if (!Marking)
    return;
  // Only the drag ends; Marked and MarkRect stay as they are.
  Window.CaptureMouse(false);
  if (AutoScrolling)
    Window.SetAutoScrollTimer(false);
  AutoScrolling = false;
  Marking = false;
}

void TViewer::LButtonDown(int32_t x, int32_t y) {
  if (Marking || !HasPages())
    return;
  if (Marked) {
    Marked = false;
    RepaintMark(MarkRect);
  }
  AutoScrolling = false;
  MarkCorner = 1;
  // The click is turned into an image point clamped inside the image, and the mark starts there as
  // one pixel. MarkCorner 1 makes the right-bottom corner follow the mouse.
  const int32_t px = std::clamp(x + HScrollPos, 0, std::max(ImageWidth - 1, 0));
  const int32_t py = std::clamp(y + VScrollPos, 0, std::max(ImageHeight - 1, 0));
  MarkRect = {px, py, px, py};
  Window.CaptureMouse(true);
  Marked = Marking = true;
  RepaintMark(MarkRect);
}

void TViewer::MoveMarkCorner(int32_t x, int32_t y) {
  const TViewRect old = MarkRect;
  TViewRect &m = MarkRect;
  // MarkCorner picks the corner that follows the mouse: 1 right-bottom, 2 left-bottom, 3 left-top,
  // 4 right-top.
  switch (MarkCorner) {
  case 1:
    m.Right = x, m.Bottom = y;
    break;
  case 2:
    m.Left = x, m.Bottom = y;
    break;
  case 3:
    m.Left = x, m.Top = y;
    break;
  case 4:
    m.Right = x, m.Top = y;
    break;
  default:
    break;
  }
  if (m.Right < m.Left)
    std::swap(m.Left, m.Right);
  if (m.Bottom < m.Top)
    std::swap(m.Top, m.Bottom);
  // After crossing is undone, the corner that now equals the mouse point becomes the moving one.
  // Example: anchor (100, 100) with corner 1 and the mouse at (50, 150) gives Left 50, Right 100,
  // Bottom 150, so corner 2.
  if (m.Right == x && m.Bottom == y)
    MarkCorner = 1;
  else if (m.Right == x && m.Top == y)
    MarkCorner = 4;
  else if (m.Left == x && m.Bottom == y)
    MarkCorner = 2;
  else if (m.Left == x && m.Top == y)
    MarkCorner = 3;
  // Clamped into the image after the corner is picked. The repaint covers the union of the old and
  // new rectangles, so pixels that leave the mark are painted too.
  m.Right = std::min(m.Right, ImageWidth - 1);
  m.Bottom = std::min(m.Bottom, ImageHeight - 1);
  m.Left = std::max(m.Left, 0);
  m.Top = std::max(m.Top, 0);
  RepaintMark({std::min(old.Left, m.Left), std::min(old.Top, m.Top), std::max(old.Right, m.Right),
               std::max(old.Bottom, m.Bottom)});
}

void TViewer::MouseMove(int32_t x, int32_t y) {
  if (!Marking || !HasPages())
    return;
  int32_t cw, ch;
  Client(cw, ch);
  // Casting to 16 bits turns a negative coordinate into a large one, so one comparison catches
  // both sides; for example -3 becomes 65533.
  const bool outside = uint16_t(x) > cw - 1 || uint16_t(y) > ch - 1;
  if (!outside && AutoScrolling)
    Window.SetAutoScrollTimer(false);
  // Inside the window, the timer stops and the corner follows the mouse. On first leaving, one
  // auto-scroll step is taken and the timer starts. Later moves outside only move the corner.
  if (!outside || AutoScrolling) {
    AutoScrolling = outside;
    MoveMarkCorner(x + HScrollPos, y + VScrollPos);
  } else {
    AutoScrollStep();
    Window.SetAutoScrollTimer(true);
    AutoScrolling = true;
  }
}

void TViewer::AutoScrollStep() {
  int32_t cw, ch;
  Client(cw, ch);
  TViewPoint p = Window.CursorPos();
  const int32_t right = cw - 1, bottom = ch - 1;
  // Past an edge, the view scrolls one step that way, or two steps when more than 20 pixels past.
  // The point is then pinned to the edge, so the corner follows the visible edge of the image.
  if (p.X < 0) {
    ScrollLeft(p.X < -20 ? 2 * HScrollStep : HScrollStep);
    p.X = 0;
  } else if (p.X > right) {
    ScrollRight(p.X > right + 20 ? 2 * HScrollStep : HScrollStep);
    p.X = right;
  }
  if (p.Y < 0) {
    ScrollUp(p.Y < -20 ? 2 * VScrollStep : VScrollStep);
    p.Y = 0;
  } else if (p.Y > bottom) {
    ScrollDown(p.Y > bottom + 20 ? 2 * VScrollStep : VScrollStep);
    p.Y = bottom;
  }
  MoveMarkCorner(p.X + HScrollPos, p.Y + VScrollPos);
}

void TViewer::Timer() {
  if (Marking && HasPages())
    AutoScrollStep();
}

void TViewer::LButtonUp() {
  if (!Marking || !HasPages())
    return;
  EndMarking();
  // A click without a drag leaves a one-pixel mark, which is removed.
  if (MarkRect.Left == MarkRect.Right && MarkRect.Top == MarkRect.Bottom) {
    Marked = false;
    RepaintMark(MarkRect);
  }
}

int TViewer::SelectAll() {
  if (!ValidPage())
    return ecNoImageLoaded;
  EndMarking();
  // Covers the whole shown image in scaled pixels, the same coordinates Paint and Copy use.
  MarkRect = {0, 0, ImageWidth - 1, ImageHeight - 1};
  Marked = true;
  Window.InvalidateAll();
  return 0;
}

int TViewer::Select(const TViewRect *rect) {
  if (!ValidPage())
    return ecNoImageLoaded;
  // With a page loaded, a null rectangle changes nothing and still succeeds.
  if (!rect)
    return 0;
  EndMarking();
  MarkRect = {std::max(rect->Left, 0), std::max(rect->Top, 0),
              std::min(rect->Right, ImageWidth - 1), std::min(rect->Bottom, ImageHeight - 1)};
  Marked = true;
  Window.InvalidateAll();
  return 0;
}

int TViewer::Copy() {
  const MonoImage *shown = Shown();
  if (!shown)
    return ecNoImageLoaded;
  if (!Marked)
    return ecNoBlockMarked;
  const TViewRect &m = MarkRect;
  // Copies from the shown image, scaled if it is scaled, because MarkRect is in those pixels. The
  // block starts white, so rows past the image height stay white.
  const int32_t w = m.Right - m.Left + 1, h = m.Bottom - m.Top + 1;
  if (w <= 0 || h <= 0)
    return ecNoBlockMarked;
  MonoImage block;
  if (int rc = Allocate(block, uint32_t(w), uint32_t(h)))
    return rc;
  for (int32_t y = 0; y < h && uint32_t(m.Top + y) < shown->Height; ++y)
    CopyBits(shown->Bytes.data() + size_t(m.Top + y) * shown->Stride, shown->Stride,
             uint32_t(m.Left), block.Bytes.data() + size_t(y) * block.Stride, uint32_t(w));
  Window.SetClipboard(block);
  return 0;
}

void TViewer::Paint(int32_t left, int32_t top, int32_t width, int32_t height, MonoImage &out) {
  // Always sets out to a width × height tile of the view at client point (left, top). In design
  // mode, or with nothing to show, the tile stays white, and if the allocation fails out stays
  // empty.
  out = MonoImage{};
  if (width <= 0 || height <= 0)
    return;
  if (Allocate(out, uint32_t(width), uint32_t(height)))
    return;
  const MonoImage *shown = DesignMode ? nullptr : Shown();
  if (!shown)
    return;
  const int32_t imageW = int32_t(shown->Width), imageH = int32_t(shown->Height);
  const int32_t x0 = HScrollPos + left, y0 = VScrollPos + top;
  const int32_t w = std::min(width, imageW - x0), h = std::min(height, imageH - y0);
  if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0)
    return;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t *row = out.Bytes.data() + size_t(y) * out.Stride;
    CopyBits(shown->Bytes.data() + size_t(y0 + y) * shown->Stride, shown->Stride, uint32_t(x0), row,
             uint32_t(w));
    if (Marked && y0 + y >= MarkRect.Top && y0 + y <= MarkRect.Bottom) {
      // Marked pixels on a row inside the mark are inverted. For x0 = 100 and a mark from 150 to
      // 180, bits 50–80 of the tile row flip.
      const int32_t a = std::max(MarkRect.Left - x0, 0), b = std::min(MarkRect.Right - x0, w - 1);
      if (a <= b)
        InvertBits(row, a, b);
    }
  }
}

int TViewer::SetFG(uint32_t colour) {
  FGColor = colour;
  return 0;
}

int TViewer::SetBG(uint32_t colour) {
  BGColor = colour;
  return 0;
}

// f holds hMult, hDiv, vMult and vDiv in that order; a null pointer changes nothing.
int TViewer::SetScale(const int32_t *f) { return f ? SetScale(f[0], f[1], f[2], f[3]) : 0; }

int TViewer::SetScale(int32_t hMult, int32_t hDiv, int32_t vMult, int32_t vDiv) {
  // A factor that cannot scale counts as 1.
  auto one = [](int32_t v) { return v > 0 ? v : 1; };
  hMult = one(hMult), hDiv = one(hDiv), vMult = one(vMult), vDiv = one(vDiv);
  // An equal pair such as 2/2 becomes 1/1, so Shown and MakeShown see the plain image as unscaled.
  if (hMult == hDiv)
    hMult = hDiv = 1;
  if (vMult == vDiv)
    vMult = vDiv = 1;
  const bool changed = hMult != HMult || hDiv != HDiv || vMult != VMult || vDiv != VDiv;
  HMult = hMult, HDiv = hDiv, VMult = vMult, VDiv = vDiv;
  // The page is rebuilt only for a real change, and not between StartUpdate and EndUpdate.
  if (HasPages() && changed && !UpdatesSuspended)
    PreparePage();
  return 0;
}

int TViewer::SetScroll(int32_t horizStep, int32_t vertStep) {
  // A step of 0 or less leaves that step as it was.
  if (horizStep > 0)
    HScrollStep = horizStep;
  if (vertStep > 0)
    VScrollStep = vertStep;
  return 0;
}

int TViewer::SetWhitespace(uint32_t from, uint32_t to) {
  // Only the low 16 bits of to reach the unpacker, and the unpacker's result is not passed on.
  faximage::SetWhitespace(*Unpacker, from, to & 0xFFFF);
  return 0;
}

MonoImage TViewer::GetBitmap(int32_t page, int32_t *width, int32_t *height) {
  MonoImage image;
  if (page <= 0 || page > NumPages)
    return image;
  const TViewerPage &entry = Pages[size_t(page - 1)];
  // A loaded page is copied. Otherwise the page is decoded and turned by Rotation to match the
  // shown pages, and the result is not stored. On failure the window is told and the image comes
  // back empty, with width and height left unset.
  if (entry.Loaded()) {
    image = entry.Bitmap;
  } else {
    MonoImage decoded;
    int rc = DecodePage(page, decoded);
    if (!rc)
      rc = TurnImage(decoded, Rotation, image);
    if (rc) {
      Window.ViewerError(rc);
      return MonoImage{};
    }
  }
  if (width)
    *width = int32_t(image.Width);
  if (height)
    *height = int32_t(image.Height);
  return image;
}

int TViewer::StartUpdate() {
  UpdatesSuspended = true;
  return 0;
}

int TViewer::EndUpdate() {
  // Always prepares the page once, whether or not the scale changed while updates were suspended.
  UpdatesSuspended = false;
  PreparePage();
  return 0;
}

int TViewer::SetDesignMode(const std::string &text) {
  DesignMode = true;
  // Keeps at most 255 characters. While design mode is on, Paint leaves the view white.
  DesignText = text.substr(0, 255);
  Window.InvalidateAll();
  return 0;
}

int TViewer::TurnPages(std::vector<int32_t> pages, int32_t quarters) {
  // The turned images are built apart from the pages. Any failure returns before any page changes,
  // and a page equal to FailTurnAtPage fails as out of memory.
  std::vector<MonoImage> turned(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i] == FailTurnAtPage)
      return ecOutOfMemory;
    if (TurnImage(Pages[size_t(pages[i] - 1)].Bitmap, quarters, turned[i]))
      return ecOutOfMemory;
  }
  // Committed only when every page turned, so Rotation describes them all.
  for (size_t i = 0; i < pages.size(); ++i) {
    TViewerPage &entry = Pages[size_t(pages[i] - 1)];
    entry.Width = int32_t(turned[i].Width);
    entry.Height = int32_t(turned[i].Height);
    entry.Bitmap = std::move(turned[i]);
  }
  return 0;
}

int TViewer::SetRotation(int32_t rotation) {
  // The rotation counts clockwise quarter turns from the page as decoded.
  if (rotation < 0 || rotation > 3)
    return ecBadArgument;
  if (!HasPages() || rotation == Rotation)
    return 0;
  std::vector<int32_t> pages;
  // Only the images held in memory are turned: all of them in whole-fax mode, otherwise the
  // current one. Pages decoded later are turned to Rotation as they load.
  for (int32_t p = 1; p <= NumPages; ++p)
    if (Pages[size_t(p - 1)].Loaded() && (LoadWholeFax || p == CurPage))
      pages.push_back(p);
  // Turned by the difference; for example 3 → 1 gives -2, which TurnImage takes as a half turn.
  if (int rc = TurnPages(pages, rotation - Rotation))
    return rc;
  Rotation = rotation;
  PreparePage();
  return 0;
}

int TViewer::SetAutoScale(uint16_t flags) {
  // Only the doubling and halving bits are taken, and they replace the ones set before. Pages
  // already held keep their images; decodes made after this use the new bits.
  ClearUnpackerFlags(*Unpacker, ufDoubleHeight | ufHalfWidth);
  SetUnpackerFlags(*Unpacker, flags & (ufDoubleHeight | ufHalfWidth));
  return 0;
}

int TViewer::GetPageDim(TViewRect &rect) const {
  // Gives the page's own size without scaling, after any turn, or an all-zero rectangle when no
  // page is valid. The result is always 0.
  rect = {};
  if (ValidPage()) {
    const TViewerPage &p = Pages[size_t(CurPage - 1)];
    rect = {0, 0, p.Width - 1, p.Height - 1};
  }
  return 0;
}

int TViewer::SetLoadWholeFax(bool on) {
  if (on == LoadWholeFax)
    return 0;
  LoadWholeFax = on;
  if (!HasPages())
    return 0;
  if (!on) {
    // Turning whole-fax mode off keeps only the current page in memory.
    for (int32_t p = 1; p <= NumPages; ++p)
      if (p != CurPage)
        ForgetPage(Pages[size_t(p - 1)]);
    return 0;
  }
  const uint64_t generation = fileGeneration_;
  LoadBusyScope loading;
  // Turning it on decodes each page not yet held and turns it by Rotation, which copies the image
  // when Rotation is 0.
  for (int32_t p = 1; p <= NumPages; ++p) {
    if (Pages[size_t(p - 1)].Loaded())
      continue;
    MonoImage image, turned;
    int rc = DecodePage(p, image);
    if (generation != fileGeneration_)
      return 0;
    if (!rc)
      rc = p == FailTurnAtPage ? ecOutOfMemory : TurnImage(image, Rotation, turned);
    if (rc) {
      // The fax closes; the window says why rather than going blank without a word.
      CloseFile();
      Window.InvalidateAll();
      RecalcScrollBars();
      Window.ViewerError(rc);
      return 0;
    }
    TViewerPage &entry = Pages[size_t(p - 1)];
    entry.Width = int32_t(turned.Width);
    entry.Height = int32_t(turned.Height);
    entry.Bitmap = std::move(turned);
  }
  return 0;
}

int TViewer::SetBusyCursor(int32_t cursor) {
  BusyCursor = cursor;
  return 0;
}

// The flags of the page header the unpacker read last, or 0 without an unpacker.
uint16_t TViewer::GetPageFlags() const { return Unpacker ? Unpacker->PageHeader.Flags : 0; }

void TViewer::DropFiles(const std::vector<std::string> &names) {
  // Only the first dropped name is opened, cut to 255 characters, and SetFile's result is not
  // reported.
  if (!names.empty())
    SetFile(names.front().substr(0, 255));
}

} // namespace faximage
