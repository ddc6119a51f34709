// Writing the render file's records (font sizes by resolution) and reading a
// stored record back.
#include "coverdesign/cover_template.h"

#include "coverdesign/template_files.h"
#include "coverdesign/value_codec.h"
#include "platform/files.h"

#include <algorithm>

namespace coverdesign {
namespace {

// Positions and pen widths are stored at twice their size, saturating at the int32 bounds;
// rendering at scale 2 divides them back.
int32_t Doubled(int32_t value) {
  return int32_t(std::clamp<int64_t>(int64_t(value) * 2, INT32_MIN, INT32_MAX));
}

// Points times ppi times 2 over 96, e.g. 12 points gives 24 at 96 ppi and 48 at 192 ppi. Rendering
// at the same ppi and scale 2 gives 12 back.
int32_t StoredFontSize(int32_t points, int ppi) {
  return int32_t(std::clamp<int64_t>(int64_t(points) * ppi * 2 / 96, INT32_MIN, INT32_MAX));
}

// Shapes and lines are written with no font: empty name, size -1, all styles false.
bool HasFont(int32_t kind) { return kind != cokShape && kind != cokLine; }

void WriteRecord(TValueWriter &w, const TCoverTemplateRecord &r, int ppi) {
  // Only labels and symbols keep their caption; fields and messages are stored with an empty one.
  const bool text = r.Kind == cokLabel || r.Kind == cokSymbol;
  const bool font = HasFont(r.Kind);
  w.WriteListBegin();
  w.WriteInteger(r.Kind);
  w.WriteInteger(Doubled(r.Left));
  w.WriteInteger(Doubled(r.Top));
  w.WriteInteger(Doubled(r.Width));
  w.WriteInteger(Doubled(r.Height));
  // The importance caption is fixed and rebuilt by the reader.
  w.WriteString(text ? r.Caption : std::string());
  w.WriteString(font ? r.FontName : std::string());
  w.WriteInteger(font ? StoredFontSize(r.FontSize, ppi) : -1);
  w.WriteBoolean(font && r.Bold);
  w.WriteBoolean(font && r.Italic);
  w.WriteBoolean(font && r.Underline);
  // Every record gets six P values in the order ReadStoredRecord reads them, with -1 in the slots
  // its kind does not use.
  switch (r.Kind) {
  case cokShape:
    // Shape type, fill, doubled pen width and corner percent go in the slots DrawShape reads.
    for (int32_t p : {r.P1, r.P2, Doubled(r.P3), -1, r.P5, -1})
      w.WriteInteger(p);
    break;
  case cokLine:
    for (int32_t p : {-1, -1, Doubled(r.P3), r.P4, -1, -1})
      w.WriteInteger(p);
    break;
  default:
    for (int i = 0; i < 5; ++i)
      w.WriteInteger(-1);
    // Fields keep P6, whose low byte selects the value drawn.
    w.WriteInteger(r.Kind == cokField ? r.P6 : -1);
    break;
  }
  w.WriteListEnd();
}

} // namespace

// Records keep their given order. Kinds outside cokLabel to cokMessage are left out.
std::string CoverTemplateBytes(const std::vector<TCoverTemplateRecord> &records, int ppi) {
  TValueWriter writer;
  for (const TCoverTemplateRecord &r : records)
    if (r.Kind >= cokLabel && r.Kind <= cokMessage)
      WriteRecord(writer, r, ppi);
  return writer.Bytes();
}

void WriteCoverTemplate(const std::vector<TCoverTemplateRecord> &records,
                        const std::string &fileName, int ppi) {
  std::string bytes = CoverTemplateBytes(records, ppi);
  platform::WriteFileAtomic(ExistingSpelling(fileName), bytes);
}

// Reads values in exactly the order WriteRecord writes them. The && chain stops at the first
// failure, so r may be left partly filled when it returns false.
bool ReadStoredRecord(TValueReader &reader, TStoredCoverRecord &r) {
  return reader.ReadListBegin() && reader.ReadInteger(r.Kind) && reader.ReadInteger(r.Left) &&
         reader.ReadInteger(r.Top) && reader.ReadInteger(r.Width) && reader.ReadInteger(r.Height) &&
         reader.ReadString(r.Caption) && reader.ReadString(r.FontName) &&
         reader.ReadInteger(r.FontSize) && reader.ReadBoolean(r.Bold) &&
         reader.ReadBoolean(r.Italic) && reader.ReadBoolean(r.Underline) &&
         reader.ReadInteger(r.P1) && reader.ReadInteger(r.P2) && reader.ReadInteger(r.P3) &&
         reader.ReadInteger(r.P4) && reader.ReadInteger(r.P5) && reader.ReadInteger(r.P6) &&
         reader.ReadListEnd();
}

} // namespace coverdesign
