// Modified Huffman (T.4 one-dimensional) line decoder: coded page data in,
// raster lines out through the unpacker, with resynchronisation on bad codes.
#pragma once

#include "faximage/mh_tables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace faximage {

struct TFaxUnpackerData;

constexpr int decodeTreeNodes = 307;

// Inner node: children for a 0 and a 1 bit. Run leaf: -1, run. EOL: -2, 0.
// Dead end: 0, 0.
struct TDecodeNode {
  int32_t First = 0;
  int32_t Second = 0;
};
using TDecodeTree = std::vector<TDecodeNode>;

// Where the decoder stands within a page, between chunks of its data.
struct TMhDecodeState {
  bool Black = false;         // the next run is black
  int32_t Node = 0;           // tree node reached by the bits of the current code
  bool SkipOnes = false;      // after a bad code: ones are skipped until a zero
  int EolCount = 0;           // EOLs in a row; three or more end the page
  bool BeforeFirstEol = true; // runs before the page's first EOL are ignored
  bool Stop = false;          // the page ended (or was aborted)
  // Black pixels set in the line since it was last cleared.
  bool Inked = false;
  int Rc = 0;                 // first error from the line output; ends decoding
  uint32_t LinesFinished = 0; // lines handed to the output on this page
};

// Builds one colour's tree from its bit-reversed terminating and make-up tables.
void BuildDecodeTree(TFaxUnpackerData &u, TDecodeTree &tree, const TCodeWord *termTable,
                     const TCodeWord *makeupTable);

// Decodes one chunk of page data (LSB first); buf has eight readable bytes past n.
// Finished lines go to FinishDecodedLine; st carries over to the next chunk.
void DecodeMhChunk(TFaxUnpackerData &u, TMhDecodeState &st, const uint8_t *buf, size_t n);
// count line records in a row, each holding just the all-white line of
// lineBytes bytes (216 or 256) as the converter codes it, taken whole where
// that gives what decoding their bits would. Returns the records taken (0 when
// the decoder does not stand where a record starts; fewer than count when the
// page ended or an error stopped it).
uint32_t DecodeWhiteRecords(TFaxUnpackerData &u, TMhDecodeState &st, uint32_t lineBytes,
                            uint32_t count);
// True when the line decoded so far has a fax width (216 or 256 bytes).
bool IsAcceptedLine(const TFaxUnpackerData &u);
// Clears the touched part of the line buffer and starts a new line.
void ClearDecodedLine(TFaxUnpackerData &u);

} // namespace faximage
