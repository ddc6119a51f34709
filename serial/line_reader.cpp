/*
 * Splits a stream into text lines, reading it one block at a time through Refill. ReadLine scans
 * the current block for CR or LF and carries a partial line across refills. It accepts CR, LF or
 * CR LF as the end of a line. A CR at the very end of a block sets skipLf_, so the next Refill
 * drops an LF that starts the following block. A trailing Ctrl-Z is stripped from the last line.
 */
#include "serial/line_reader.h"

#include "platform/exceptions.h"

#include <algorithm>

namespace serial {
namespace {

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

} // namespace

TLineReader::TLineReader(std::unique_ptr<platform::TStream> stream) : stream_(std::move(stream)) {
  if (!stream_)
    throw platform::Exception("TLineReader needs a stream");
  streamSize_ = stream_->Size();
  Refill();
}

void TLineReader::Refill() {
  length_ = stream_->Read(block_.data(), block_.size());
  bytesRead_ += static_cast<std::int64_t>(length_);
  // An empty read marks the end; bytesRead_ counts every byte read, skipped LFs included.
  atEnd_ = length_ == 0;
  cursor_ = 0;
  if (skipLf_ && length_ > 0 && block_[0] == kLf)
    cursor_ = 1;
  skipLf_ = false;
}

std::string TLineReader::ReadLine() {
  std::string line;
  for (;;) {
    const char *begin = block_.data() + cursor_;
    const char *end = block_.data() + length_;
    const char *stop = std::find_if(begin, end, [](char c) { return c == kCr || c == kLf; });
    line.append(begin, stop);
    if (stop != end) {
      // E.g. a block "ab\r\ncd" returns "ab" and leaves the cursor on 'c'.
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
  if (!line.empty() && line.back() == kCtrlZ)
    line.pop_back();
  return line;
}

} // namespace serial
