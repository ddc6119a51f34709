// Line reading over a stream: CR, LF or CR LF ends a line, with byte limits
// that never split a UTF-8 sequence.
#include "runtime/line_reader.h"

#include "platform/exceptions.h"

#include <algorithm>
#include <cstdint>

namespace runtime {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

// Drops a UTF-8 sequence that a cut left incomplete at the end of text.
void DropCutSequence(std::string &text) {
  std::size_t n = text.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, n); ++back) {
    unsigned char c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80)
      continue; // continuation byte
    std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (want > back)
      text.resize(n - back);
    return;
  }
}

} // namespace

// Collects one line within its byte limits (see ReadLine(maxBytes, resume)).
struct TLineReader::LinePart {
  std::size_t maxBytes;
  char resume;
  std::size_t room;
  bool resumed = false;
  bool cut = false;
  bool endKept = true; // the last byte seen was kept

  void Add(std::string &line, const char *b, const char *e) {
    while (b < e) {
      if (room == 0) {
        if (!cut)
          DropCutSequence(line);
        cut = true;
        endKept = false;
        if (resume == 0 || resumed)
          return;
        const char *r = std::find(b, e, resume);
        if (r == e)
          return;
        resumed = true;
        room = maxBytes + 1;
        b = r;
        continue;
      }
      const char *stop = b + std::min<std::size_t>(room, static_cast<std::size_t>(e - b));
      const char *r = resume && !resumed ? std::find(b, stop, resume) : stop;
      if (r != stop) {
        // The mark within the first part starts the second one.
        line.append(b, r);
        resumed = true;
        room = maxBytes + 1;
        b = r;
        continue;
      }
      line.append(b, stop);
      room -= static_cast<std::size_t>(stop - b);
      b = stop;
      endKept = true;
    }
  }
};

TLineReader::TLineReader(std::unique_ptr<platform::TStream> stream) : stream_(std::move(stream)) {
  if (!stream_)
    throw platform::Exception("TLineReader needs a stream");
  streamSize_ = stream_->Size();
  Refill();
}

void TLineReader::Refill() {
  length_ = stream_->Read(block_.data(), block_.size());
  bytesRead_ += static_cast<std::int64_t>(length_);
  atEnd_ = length_ == 0;
  cursor_ = 0;
  if (skipLf_ && length_ > 0 && block_[0] == kLf)
    cursor_ = 1;
  skipLf_ = false;
}

std::string TLineReader::ReadLine() { return ReadLine(SIZE_MAX, 0); }

std::string TLineReader::ReadLine(std::size_t maxBytes, char resume) {
  std::string line;
  LinePart part{maxBytes, resume, maxBytes};
  for (;;) {
    const char *begin = block_.data() + cursor_;
    const char *end = block_.data() + length_;
    const char *stop = std::find_if(begin, end, [](char c) { return c == kCr || c == kLf; });
    part.Add(line, begin, stop);
    if (stop != end) {
      cursor_ = static_cast<std::size_t>(stop - block_.data()) + 1;
      if (*stop == kCr) {
        if (cursor_ < length_ && block_[cursor_] == kLf)
          ++cursor_;
        else if (cursor_ == length_)
          skipLf_ = true; // its LF may start the next block
      }
      return line;
    }
    cursor_ = length_;
    if (atEnd_)
      break;
    Refill();
    if (atEnd_)
      break;
  }
  // Only the stream's last byte can reach here unterminated.
  if (part.endKept && !line.empty() && line.back() == kCtrlZ)
    line.pop_back();
  return line;
}

} // namespace runtime
