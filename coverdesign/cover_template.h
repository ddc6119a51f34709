// The render file (.FCT): a flat list of drawing records, one per design
// object, so a cover page renders without the designer's object classes.
#pragma once

#include "coverdesign/cover_values.h"
#include "coverdesign/value_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace coverdesign {

// One object as the designer holds it: positions, sizes and pen widths in
// design pixels, the font size in points. The writer stores positions, sizes
// and pen widths doubled and the font size as Size x PPI x 2 / 96.
struct TCoverTemplateRecord {
  int32_t Kind = cokLabel; // TCoverObjectKind; others are not written
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Caption;  // labels and symbols; the writer empties it for other kinds
  std::string FontName; // empty for shapes and lines
  int32_t FontSize = 0; // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int32_t P1 = -1; // shape: TShapeType
  int32_t P2 = -1; // shape: TShapeFillType
  int32_t P3 = -1; // shape, line: pen width
  int32_t P4 = -1; // line: TLineStyle
  int32_t P5 = -1; // shape: RoundPerc, the corner size in percent
  int32_t P6 = -1; // field: TCoverFieldType
};

// A record as it stands in the file (doubled values, font size as stored).
struct TStoredCoverRecord {
  int32_t Kind = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Caption;  // UTF-8
  std::string FontName; // UTF-8
  int32_t FontSize = 0;
  bool Bold = false, Italic = false, Underline = false;
  int32_t P1 = 0, P2 = 0, P3 = 0, P4 = 0, P5 = 0, P6 = 0;
};

// The bytes of a render file for records in the given order; an empty list
// gives no bytes at all.
std::string CoverTemplateBytes(const std::vector<TCoverTemplateRecord> &records,
                               int ppi = kDesignPpi);

// Replaces fileName (or the file of that name in another letter case)
// atomically with CoverTemplateBytes. A failure keeps the old file and throws
// platform::EInOutError.
void WriteCoverTemplate(const std::vector<TCoverTemplateRecord> &records,
                        const std::string &fileName, int ppi = kDesignPpi);

// Reads the next whole record; false at the end or at the first bad value
// (a record whose end byte is wrong counts as bad).
bool ReadStoredRecord(TValueReader &reader, TStoredCoverRecord &record);

} // namespace coverdesign
