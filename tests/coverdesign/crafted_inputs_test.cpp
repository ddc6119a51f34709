// Crafted and mutated render files: drawn on the recording canvas and on a
// fax-size page under the address and undefined-behaviour sanitizers.
#include "coverdesign/cover_render.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/qt/qt_cover_canvas.h"
#include "tests/coverdesign/support/cover_fixtures.h"
#include "tests/coverdesign/support/recording_canvas.h"

#include <QPainter>
#include <chrono>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace coverdesign;
using covertest::StoredBytes;
using covertest::StoredLabel;
using covertest::StoredRecord;

// Feeds crafted, oversized, random and mutated template bytes, each first written to a scratch
// file, to RenderCoverTemplate. Each file is drawn on a recording canvas and on a Qt painter
// canvas over a grayscale page of the cover page size. Most cases pass simply by finishing under
// the sanitizers. The explicit checks are a time limit per crafted case and the number of recorded
// drawing calls against kMaxDrawnRecords. DrawBoth is the shared path, and its count covers two
// recording passes.
TCoverValues Values() {
  TCoverValues v;
  for (int i = 0; i < kCoverFieldCount; ++i)
    v.Field(i) = "value " + std::to_string(i);
  // Every field gets a distinct non-empty value and two flags are on, so none of the drawn values
  // is empty.
  v.Urgent = v.PleaseRecycle = true;
  return v;
}

// Draws path on both canvases; gives the recording canvas's drawing calls.
size_t DrawBoth(const std::string &path, QImage &page) {
  // The recording canvas renders twice, with a two-line then a one-line message and a last
  // argument of 1 then 2, so the returned count covers both passes; the Qt canvas draws only the
  // first.
  covertest::TRecordingCanvas recording;
  RenderCoverTemplate(recording, path, Values(), "message\r\nline two", 1);
  RenderCoverTemplate(recording, path, Values(), "message", 2);
  QPainter painter(&page);
  TQtCoverCanvas canvas(painter);
  RenderCoverTemplate(canvas, path, Values(), "message\r\nline two", 1);
  return recording.Drawn.size();
}

QImage Page() {
  // A white 8-bit grayscale page, reused across cases so each draw lands on the earlier ones.
  QImage page(kCoverPageWidth, kCoverPageHeight, QImage::Format_Grayscale8);
  page.fill(255);
  return page;
}

TEST(CraftedTemplates, ExtremeValuesDrawWithinBounds) {
  const int32_t big = INT32_MAX, small = INT32_MIN;
  std::string hugeString = StoredBytes({StoredLabel(0, 0, 10, 10, "x")});
  // The caption's type-6 length byte becomes a type-12 length of 0xFFFFFFF0.
  size_t caption = hugeString.find("\x06\x01x");
  // A reader that trusted this length would read or reserve about 4 GiB from a file of a few dozen
  // bytes.
  hugeString.replace(caption, 3, std::string("\x0C\xF0\xFF\xFF\xFF", 5) + "x");

  std::vector<TStoredCoverRecord> extremes;
  // Kinds 0 to 7, each once with INT32_MAX and once with INT32_MIN for position, size and three of
  // the six parameters.
  for (int kind = 0; kind <= 7; ++kind)
    for (int32_t v : {big, small})
      extremes.push_back(StoredRecord(kind, v, v, v, v, {kind % 6, 2, v, kind % 4, v, v}));
  auto pen = StoredRecord(cokShape, 0, 0, 4000, 4000, {4, 2, 1 << 30, -1, 25});
  auto line = StoredRecord(cokLine, 0, 0, 4000, 4000, {-1, -1, 1 << 30, 3});
  auto size = StoredLabel(0, 0, 100, 100, std::string(5000, 'W'), big);
  auto message = StoredRecord(cokMessage, 0, 0, 60000, 60000, {});
  message.FontSize = big;
  auto negative = StoredLabel(0, 0, 100, 100, "neg", small);

  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"type-12 length of 0xFFFFFFF0", hugeString},
      {"coordinates of +-2^31", StoredBytes(extremes)},
      {"pen of 2^30", StoredBytes({pen, line})},
      {"size of 2^31 - 1", StoredBytes({size, message, negative})},
  };
  QImage page = Page();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto start = std::chrono::steady_clock::now();
    DrawBoth(covertest::ScratchFile("crafted.FCT", c.bytes), page);
    // Each case must finish in under 20 seconds, so a huge pen, font or record cannot stall
    // drawing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

TEST(CraftedTemplates, AMillionRecordsDrawAtMostTheLimit) {
  // One small shape record, repeated a million times below; reserve keeps the buffer from
  // regrowing.
  std::string one = StoredBytes({StoredRecord(cokShape, 0, 0, 40, 40, {0, 2, 2, -1, 25})});
  std::string bytes;
  bytes.reserve(one.size() * 1000000);
  for (int i = 0; i < 1000000; ++i)
    bytes += one;
  QImage page = Page();
  // Both recording passes stop at kMaxDrawnRecords, so half the total equals the limit.
  EXPECT_EQ(DrawBoth(covertest::ScratchFile("million.FCT", bytes), page) / 2,
            size_t(kMaxDrawnRecords));
}

TEST(CraftedTemplates, RandomAndMutatedBytes) {
  // A fixed seed, so the same bytes are tried on every run.
  std::mt19937 rng(20);
  QImage page = Page();
  for (int i = 0; i < 50; ++i) {
    std::string bytes(size_t(rng() % 4000), '\0');
    for (char &c : bytes)
      c = char(rng());
    DrawBoth(covertest::ScratchFile("random.FCT", bytes), page);
  }

  // Mutations of a dense template: flipped, replaced, dropped and inserted
  // bytes. Every variant is read on the recording canvas, every twentieth drawn.
  const std::string dense = covertest::EveryKindTemplate();
  for (int i = 0; i < 2000; ++i) {
    std::string bytes = dense;
    // One to four edits per variant: flip one bit, replace a byte, erase one to eight bytes, or
    // insert one byte.
    for (int edits = 1 + int(rng() % 4); edits > 0; --edits) {
      size_t at = rng() % bytes.size();
      switch (rng() % 4) {
      case 0:
        bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
        break;
      case 1:
        bytes[at] = char(rng());
        break;
      case 2:
        bytes.erase(at, 1 + rng() % 8);
        break;
      default:
        bytes.insert(at, 1, char(rng()));
        break;
      }
      // An erase can empty the buffer; restoring dense keeps the next rng() % bytes.size() from
      // dividing by zero.
      if (bytes.empty())
        bytes = dense;
    }
    std::string path = covertest::ScratchFile("mutated.FCT", bytes);
    // Only one variant in 20 (100 of the 2000) also goes through DrawBoth and the Qt canvas.
    if (i % 20 == 0) {
      DrawBoth(path, page);
    } else {
      covertest::TRecordingCanvas recording;
      RenderCoverTemplate(recording, path, Values(), "message", 1);
    }
  }
}

} // namespace
