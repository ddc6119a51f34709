// The line reader: every line end, lines across blocks, files, read errors and
// long lines.
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "runtime/line_reader.h"
#include "tests/common/test_dirs.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using runtime::TLineReader;

// The block-boundary cases treat kBlock as 4096 bytes, so Filler(kBlock - 1) leaves the next byte
// at position 4096 counting from one, which is the last byte of the first block.
constexpr std::size_t kBlock = TLineReader::kBlockSize;

// Wraps the text in an owning memory stream, the form the TLineReader constructor takes.
std::unique_ptr<platform::TStream> Memory(std::string text) {
  return std::make_unique<platform::TMemoryStream>(std::move(text));
}

// Reads lines the way the callers do: until AtEnd is set.
std::vector<std::string> ReadAll(TLineReader &reader) {
  std::vector<std::string> lines;
  // The guard stops after 100000 lines, so a reader whose AtEnd never turns true fails the test
  // instead of hanging it.
  for (int guard = 0; !reader.AtEnd() && guard < 100000; ++guard)
    lines.push_back(reader.ReadLine());
  return lines;
}

std::vector<std::string> LinesOf(std::string text) {
  TLineReader reader(Memory(std::move(text)));
  return ReadAll(reader);
}

// Text of n bytes that differs from block to block, so a lost or repeated
// block shows.
std::string Filler(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>('a' + (i / 997) % 26);
  return s;
}

TEST(TLineReader, SplitsLinesAtCrCrLfAndLf) {
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF and CR", "AB\r\nCD\rEF"s, {"AB", "CD", "EF"}},
      {"LF only", "one\ntwo\n\nfour"s, {"one", "two", "", "four"}},
      {"LF CR is two ends", "a\n\rb"s, {"a", "", "b"}},
      {"final line end gives a last empty line", "AB\r\n"s, {"AB", ""}},
      {"final Ctrl-Z dropped", "X\x1A"s, {"X"}},
      {"Ctrl-Z inside is text",
       "A\x1A"s
       "B\r\nC"s,
       {"A\x1A"s
        "B",
        "C"}},
      {"Ctrl-Z before the line end is text", "A\x1A\r\n"s, {"A\x1A", ""}},
      {"NUL is text", "A\0B\r\nC\0"s, {"A\0B"s, "C\0"s}},
      {"empty stream", ""s, {}},
      {"only Ctrl-Z", "\x1A"s, {""}},
  };
  // CR LF, a lone CR and a lone LF each end a line, and LF followed by CR counts as two ends; a
  // line end as the last bytes yields a final empty line; Ctrl-Z is dropped only as the stream's
  // last byte; an empty stream yields no lines, but a lone Ctrl-Z yields one empty line.
  for (const Case &c : cases)
    EXPECT_EQ(LinesOf(c.text), c.lines) << c.what;
}

TEST(TLineReader, LinesAcrossBlockBoundaries) {
  // The first line end then lands on the last byte of block one, and any LF after it starts block
  // two.
  const std::string a = Filler(kBlock - 1);
  // full fills block one exactly, so the LF after it is the first byte of block two and follows no
  // CR in the same block.
  const std::string full = Filler(kBlock);
  // Behind the leading "x\r", big reaches into a fourth block, so its line is built from several
  // reads.
  const std::string big = Filler(3 * kBlock + 100);
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR at byte 4096, LF at 4097", a + "\r\nnext", {a, "next"}},
      {"CR at byte 4096, no LF", a + "\rnext", {a, "next"}},
      {"CR at byte 4096 and LF at 4097 as the last bytes", a + "\r\n", {a, ""}},
      {"LF at byte 4096", a + "\nnext", {a, "next"}},
      {"LF starting block 2 after a non-CR", full + "\nnext", {full, "next"}},
      {"final Ctrl-Z just past the block", full + "\x1A", {full}},
      {"final Ctrl-Z at byte 4096", a + "\x1A", {a}},
      {"Ctrl-Z at byte 4096 with text after", a + "\x1A" + "tail", {a + "\x1A" + "tail"}},
      {"line over three blocks", "x\r" + big + "\r\nend", {"x", big, "end"}},
  };
  // A CR at the end of block one can only be settled by reading block two, which may start with an
  // LF or not; a trailing Ctrl-Z is dropped even when it is the only byte of the next block.
  for (const Case &c : cases)
    EXPECT_EQ(LinesOf(c.text), c.lines) << c.what;
}

TEST(TLineReader, CountsBytesForProgressAndStaysAtEnd) {
  // 10000 filler bytes plus CR LF plus "last" make 10006 bytes.
  TLineReader reader(Memory(Filler(10000) + "\r\nlast"));
  EXPECT_EQ(reader.StreamSize(), 10006);
  EXPECT_EQ(reader.BytesRead(), 4096); // the first block is read at creation
  EXPECT_FALSE(reader.AtEnd());
  // Reading the first line needs three blocks (8192 < 10002), and the third block takes the rest
  // of the stream: 4096 + 4096 + 1814 = 10006.
  EXPECT_EQ(reader.ReadLine().size(), 10000u);
  EXPECT_EQ(reader.BytesRead(), 10006);
  EXPECT_EQ(reader.ReadLine(), "last");
  // AtEnd turns true once the line holding the final bytes has been returned; later calls give
  // empty lines and read nothing more.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.ReadLine(), "");
  EXPECT_EQ(reader.BytesRead(), 10006);
}

TEST(TLineReader, ReadsAFile) {
  std::string path = qvtest::ScratchDir() + "cover.txt";
  // Binary mode keeps the CR LF pairs as written, which makes 9 + 11 + 1 = 21 bytes.
  std::ofstream(path, std::ios::binary) << "To: Ann\r\nFrom: Bob\r\n\x1A";
  TLineReader reader(std::make_unique<platform::TFileStream>(path));
  EXPECT_EQ(reader.StreamSize(), 21);
  // The trailing Ctrl-Z is dropped, which leaves the empty line after the last CR LF.
  EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"To: Ann", "From: Bob", ""}));
  EXPECT_THROW(platform::TFileStream(path + ".missing"), platform::EInOutError);
  // A null stream is refused at construction with platform::Exception.
  EXPECT_THROW(TLineReader(nullptr), platform::Exception);
}

// A stream that records its destruction and fails its second read.
class ProbeStream : public platform::TMemoryStream {
public:
  // destroyed_ refers to a flag owned by the test, so that flag must outlive the stream.
  ProbeStream(std::string text, bool &destroyed)
      : TMemoryStream(std::move(text)), destroyed_(destroyed) {}
  ~ProbeStream() override { destroyed_ = true; }
  std::size_t Read(void *buffer, std::size_t count) override {
    // The reader makes the first Read when it is created, so the first Read that ReadLine makes
    // afterwards is the one that throws.
    if (++reads_ == 2)
      throw platform::EInOutError("Read error", 161);
    return TMemoryStream::Read(buffer, count);
  }

private:
  bool &destroyed_;
  int reads_ = 0;
};

TEST(TLineReader, OwnsItsStreamAndPassesReadErrorsOn) {
  bool destroyed = false;
  {
    // These are kBlock + 10 bytes with no line end, so finishing the line needs the second read,
    // which throws.
    TLineReader reader(std::make_unique<ProbeStream>(Filler(kBlock + 10), destroyed));
    EXPECT_THROW(reader.ReadLine(), platform::EInOutError);
    // The error reaches the caller unchanged while the reader still holds its stream.
    EXPECT_FALSE(destroyed);
  }
  // Leaving the scope destroys the reader, and with it the stream it owns.
  EXPECT_TRUE(destroyed);
}

} // namespace

namespace {

// A stream of size bytes of one character that holds nothing in memory.
class EndlessStream : public platform::TStream {
public:
  EndlessStream(std::int64_t size, char c) : size_(size), c_(c) {}
  std::size_t Read(void *buffer, std::size_t count) override {
    // The read is clamped to the bytes left, so at the end it returns 0; the bytes are written
    // with memset, so a huge size costs no memory.
    std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - pos_));
    std::memset(buffer, c_, n);
    pos_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Size() const override { return size_; }
  std::int64_t Position() const override { return pos_; }
  void SetPosition(std::int64_t position) override { pos_ = position; }

private:
  // pos_ counts the bytes handed out so far, and size_ is reported whole from the start.
  std::int64_t size_, pos_ = 0;
  char c_;
};

} // namespace

TEST(TLineReader, LongLinesKeepOnlyWhatIsAskedFor) {
  const std::string big = Filler(3 * kBlock);
  struct Case {
    const char *what;
    std::string text;
    std::size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {"cut, next line intact", "abcdef\r\nxy", 3, {"abc", "xy"}},
      {"short lines whole", "ab\ncd", 3, {"ab", "cd"}},
      {"mark inside the first part", "ab\fcdefgh\nz", 4, {"ab\fcdef", "z"}},
      {"mark past the first part",
       big + "\fnext part" + big + "\r\nz",
       5,
       {big.substr(0, 5) + "\fnext ", "z"}},
      {"no mark", big + "\nz", 5, {big.substr(0, 5), "z"}},
      {"UTF-8 sequence not split", "\xC3\xA9\xC3\xA9\xE2\x82\xAC\n", 5, {"\xC3\xA9\xC3\xA9", ""}},
      {"Windows-1252 bytes may lose a few", "ab\xE9\xE9\xE9\xE9", 4, {"ab\xE9"}},
      {"final Ctrl-Z of a cut line not kept", "abcdef\x1A", 3, {"abc"}},
      {"final Ctrl-Z dropped", "ab\x1A", 5, {"ab"}},
  };
  // max bounds the bytes kept before the '\f' mark and again after it: with max 4, "ab\fcdefgh"
  // keeps "ab", the mark and "cdef"; with no mark only the first max bytes are kept; the rest of a
  // cut line is skipped, so the next line starts intact.
  for (const Case &c : cases) {
    TLineReader reader(Memory(c.text));
    std::vector<std::string> lines;
    // Bytes that are not UTF-8 may come back shorter than max (three of four in the Windows-1252
    // case), and a final Ctrl-Z after a cut line adds no extra line.
    while (!reader.AtEnd())
      lines.push_back(reader.ReadLine(c.max, '\f'));
    EXPECT_EQ(lines, c.lines) << c.what;
  }

  // A 300 MB line without a line end comes back as its first bytes.
  TLineReader reader(std::make_unique<EndlessStream>(300 << 20, 'x'));
  // 300 << 20 is 314572800 bytes of 'x'; only the first 1020 are returned.
  EXPECT_EQ(reader.ReadLine(1020, '\f'), std::string(1020, 'x'));
  EXPECT_TRUE(reader.AtEnd());
  // The reader consumed the whole stream looking for a line end while keeping only the bytes asked
  // for.
  EXPECT_EQ(reader.BytesRead(), 300 << 20);
}
