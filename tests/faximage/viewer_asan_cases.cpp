// Turns, scaling and painting of the viewer on odd small widths and on the
// tallest page, for the sanitizer build.
#include "faximage/unpacker_internal.h"
#include "faximage/viewer.h"

#include <gtest/gtest.h>
#include <random>

using namespace faximage;

namespace {

// Ignores every request except the clipboard. The client is an odd 37x23, and CursorPos always
// reports a point 30 pixels past its bottom-right corner, so each drag stays outside the client.
struct QuietHost : TViewerHost {
  int32_t width = 37, height = 23;
  MonoImage clipboard;
  void ClientSize(int32_t &w, int32_t &h) override { w = width, h = height; }
  void RepaintNow(const TViewRect &) override {}
  void InvalidateAll() override {}
  void ScrollContents(int32_t, int32_t) override {}
  void SetScrollRange(bool, int32_t) override {}
  void SetScrollPos(bool, int32_t) override {}
  void CaptureMouse(bool) override {}
  void SetAutoScrollTimer(bool) override {}
  TViewPoint CursorPos() override { return {width + 30, height + 30}; }
  int32_t SetCursor(int32_t) override { return 0; }
  void SetClipboard(const MonoImage &image) override { clipboard = image; }
  void PageChange(int32_t) override {}
  void ViewerError(int32_t) override {}
};

MonoImage Noise(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  MonoImage m;
  // Stride rounds the width up to whole 16-bit words, counted in bytes: w = 1 gives 2, w = 17
  // gives 4.
  m.Width = w, m.Height = h, m.Stride = (w + 15) / 16 * 2;
  m.Bytes.resize(size_t(m.Stride) * h);
  for (auto &b : m.Bytes)
    b = uint8_t(rng());
  // Padding stays white, as in every page the engine makes.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = w; x < m.Stride * 8; ++x)
      m.Bytes[size_t(y) * m.Stride + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
  return m;
}

// Shows image as the engine's only page and exercises everything that reads it.
void Exercise(const MonoImage &image) {
  QuietHost host;
  TViewer v(host);
  ASSERT_EQ(v.Created(), 0);
  // The page is handed in directly, without a file, and NumPages is set to match before
  // GotoPage(1) shows it.
  v.Pages.assign(1, TViewerPage{int32_t(image.Width), int32_t(image.Height), image});
  v.NumPages = 1;
  ASSERT_EQ(v.GotoPage(1), 0);
  const int32_t scales[][4] = {
      {1, 1, 1, 1}, {1, 2, 1, 2}, {3, 4, 3, 4}, {2, 1, 3, 1}, {1, 3, 2, 1}};
  for (int rotation = 0; rotation < 4; ++rotation) {
    ASSERT_EQ(v.SetRotation(rotation), 0);
    for (auto &s : scales) {
      v.SetScale(s[0], s[1], s[2], s[3]);
      MonoImage out;
      // Paints the whole client, then a 50x40 area at (5, 3) that reaches past the 37x23 client.
      v.Paint(0, 0, host.width, host.height, out);
      v.Paint(5, 3, 50, 40, out);
      v.KeyDown(vkEnd);
      v.KeyDown(vkDown);
      v.Paint(0, 0, host.width, host.height, out);
      // A mark far past every side of the image; painting and copying run only if Select takes it.
      TViewRect all{-5, -5, 100000, 100000};
      if (v.Select(&all) == 0) {
        v.Paint(1, 1, host.width - 1, host.height - 1, out);
        v.Copy();
      }
      // A press, a move far outside, a timer tick and a release run the drag and auto-scroll path.
      v.LButtonDown(2, 2);
      v.MouseMove(host.width + 30, host.height + 30);
      v.Timer();
      v.LButtonUp();
    }
  }
}

} // namespace

TEST(ViewerAsan, SmallWidthsTurnScaleAndPaint) {
  for (uint32_t w = 1; w <= 40; ++w)
    for (uint32_t h : {1u, 2u, 9u, 31u}) {
      MonoImage page = Noise(w, h, w * 64 + h);
      for (int q = 0; q < 4; ++q) {
        MonoImage turned;
        // Turning q and then 4 − q quarters must give back the same bytes, padding included. For q
        // = 0 this asks for a four-quarter turn, which must also succeed.
        ASSERT_EQ(TurnImage(page, q, turned), 0);
        MonoImage back;
        ASSERT_EQ(TurnImage(turned, 4 - q, back), 0);
        ASSERT_EQ(back.Bytes, page.Bytes) << w << "x" << h << " q" << q;
      }
      MonoImage scaled;
      // The scaled result is not checked; the call runs only for the sanitizer.
      ScaleRaster(page.Bytes.data(), page.Stride, w, h, 3, 7, 5, 3, scaled);
      Exercise(page);
    }
}

TEST(ViewerAsan, TallestPage) {
  MonoImage page = Noise(16, unpackMaxRows, 5);
  MonoImage turned, back;
  ASSERT_EQ(TurnImage(page, 1, turned), 0);
  // A quarter turn makes the 16-column page unpackMaxRows wide.
  EXPECT_EQ(turned.Width, unpackMaxRows);
  ASSERT_EQ(TurnImage(turned, 3, back), 0);
  EXPECT_EQ(back.Bytes, page.Bytes);
  ASSERT_EQ(TurnImage(page, 2, turned), 0);
  MonoImage half;
  ASSERT_EQ(ScaleRaster(page.Bytes.data(), page.Stride, 16, unpackMaxRows, 1, 2, 1, 2, half), 0);
  QuietHost host;
  TViewer v(host);
  v.Pages.assign(1, TViewerPage{16, int32_t(unpackMaxRows), page});
  v.NumPages = 1;
  ASSERT_EQ(v.GotoPage(1), 0);
  ASSERT_EQ(v.SetRotation(1), 0);
  v.KeyDown(vkEnd);
  MonoImage out;
  v.Paint(0, 0, host.width, host.height, out);
  ASSERT_EQ(v.SetRotation(2), 0);
  v.KeyDown(vkControl);
  v.KeyDown(vkNext);
  v.Paint(0, 0, host.width, host.height, out);
  // Ctrl with Next is expected to scroll to the last row, so the position is the height less the
  // 23-row client.
  EXPECT_EQ(v.VScrollPos, int32_t(unpackMaxRows) - host.height);
}
