// The dense cover page the cover benchmarks draw: 40 lines of label text, the
// nine fields, ten shapes, ten lines, the importance flags and a 30-line
// message, written as a render file.
#pragma once

#include "coverdesign/cover_template.h"
#include "coverdesign/cover_values.h"

#include <string>
#include <vector>

namespace qvbench {

inline constexpr int kDenseTextPoints = 10;

struct TDenseCoverPage {
  std::string Template; // the .FCT written for MakeCoverSheetFax
  std::string Message;  // 30 lines joined by CR LF
  std::vector<std::string> Lines;
  coverdesign::TCoverValues Values;
  std::vector<coverdesign::TCoverTemplateRecord> Records;
};

inline std::string DenseText60(int line) {
  std::string s = "Line " + std::to_string(line) + " of the dense cover page test text ";
  while (s.size() < 60)
    s += char('a' + s.size() % 26);
  return s.substr(0, 60);
}

inline coverdesign::TCoverTemplateRecord DenseObject(int kind, int left, int top, int width,
                                                     int height) {
  coverdesign::TCoverTemplateRecord r;
  r.Kind = kind;
  r.Left = left;
  r.Top = top;
  r.Width = width;
  r.Height = height;
  r.FontName = "Arial";
  r.FontSize = kDenseTextPoints;
  return r;
}

// Builds the page and writes its template to templatePath.
inline TDenseCoverPage MakeDenseCoverPage(const std::string &templatePath) {
  using namespace coverdesign;
  TDenseCoverPage p;
  for (int i = 0; i < 40; ++i) {
    TCoverTemplateRecord label = DenseObject(cokLabel, 10, 10 + 14 * i, 400, 14);
    label.Caption = DenseText60(i);
    p.Records.push_back(label);
  }
  for (int f = 0; f < kCoverFieldCount; ++f) {
    TCoverTemplateRecord field = DenseObject(cokField, 420, 10 + 14 * f, 300, 14);
    field.P6 = f;
    p.Records.push_back(field);
    p.Values.Field(f) = "Field value " + std::to_string(f);
  }
  p.Values.Urgent = p.Values.PleaseReply = true;
  p.Records.push_back(DenseObject(cokImportance, 10, 580, 700, 14));
  for (int s = 0; s < 10; ++s) {
    TCoverTemplateRecord shape =
        DenseObject(cokShape, 420 + (s % 2) * 170, 160 + (s / 2) * 50, 150, 40);
    shape.P1 = s % 6;
    shape.P2 = s % 3;
    shape.P3 = 1;
    shape.P5 = 25;
    p.Records.push_back(shape);
  }
  for (int l = 0; l < 10; ++l) {
    TCoverTemplateRecord line =
        DenseObject(cokLine, 420 + (l % 2) * 170, 420 + (l / 2) * 30, 150, 25);
    line.P3 = 1;
    line.P4 = l % 4;
    p.Records.push_back(line);
  }
  p.Records.push_back(DenseObject(cokMessage, 10, 600, 700, 420));
  for (int i = 0; i < 30; ++i) {
    p.Lines.push_back("Message line " + std::to_string(i) + " with some ordinary words in it");
    p.Message += (i ? "\r\n" : "") + p.Lines.back();
  }
  p.Template = templatePath;
  WriteCoverTemplate(p.Records, p.Template);
  return p;
}

} // namespace qvbench
