// Reading text lines from a stream, whatever the line ends.
#pragma once

#include "platform/stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace runtime {

// Reads text lines from a stream in 4096-byte blocks. A line ends at CR, CR LF
// or LF (also when the CR and the LF fall into different blocks); the line end
// is not part of the line. A Ctrl-Z that is the stream's last byte ends the
// text and is dropped; anywhere else it is text, and so is NUL. Lines may be of
// any length. Stream failures pass through as platform::EInOutError.
class TLineReader {
public:
  static constexpr std::size_t kBlockSize = 4096;

  // Takes ownership of stream (must not be null), takes its size and reads the
  // first block: an empty stream sets AtEnd at once.
  explicit TLineReader(std::unique_ptr<platform::TStream> stream);

  // The next line. When the stream runs out the text collected so far is
  // returned and AtEnd is set; once AtEnd is set every call gives "". A text
  // that ends with a line end therefore gives one last empty line.
  std::string ReadLine();
  // The same, holding at most maxBytes of the line in memory whatever its length:
  // the first maxBytes are kept, and from the first resume byte on (when resume is
  // not 0) that byte and maxBytes more; the rest of the line is skipped. A cut
  // never splits a UTF-8 sequence.
  std::string ReadLine(std::size_t maxBytes, char resume);

  // Set once a block read found no more bytes; callers stop reading then.
  bool AtEnd() const { return atEnd_; }
  // Bytes read from the stream so far and the stream's size at creation, for
  // progress displays.
  std::int64_t BytesRead() const { return bytesRead_; }
  std::int64_t StreamSize() const { return streamSize_; }

private:
  void Refill();
  struct LinePart;

  std::array<char, kBlockSize> block_{};
  std::size_t length_ = 0; // valid bytes in block_
  std::size_t cursor_ = 0; // start of the text not yet returned
  bool atEnd_ = false;
  bool skipLf_ = false; // a line ended at the block's last byte, a CR
  std::unique_ptr<platform::TStream> stream_;
  std::int64_t bytesRead_ = 0;
  std::int64_t streamSize_ = 0;
};

} // namespace runtime
