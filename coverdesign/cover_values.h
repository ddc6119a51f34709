// The values that fill a cover template, and the enumerations the template
// files store by ordinal.
#pragma once

#include <array>
#include <string>

namespace coverdesign {

// The resolution at which the design surface is defined (768 x 960 pixels =
// 8 x 10 inches); templates are written and read at it on every machine.
inline constexpr int kDesignPpi = 96;

// Which cover value a field object prints; also the index of its string in
// TCoverValues.
enum TCoverFieldType {
  cfDate,
  cfTime,
  cfRegarding,
  cfRecipient,
  cfRecipientFax,
  cfSender,
  cfSenderCompany,
  cfSenderFax,
  cfSenderVoice
};
inline constexpr int kCoverFieldCount = 9;

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
enum TShapeFillType { sftTransparent, sftFilledWhite, sftFilledBlack };
enum TLineStyle { stHorizontal, stVertical, stAngleSlopingUp, stAngleSlopingDown };

// The kind number of a render-file record.
enum TCoverObjectKind {
  cokLabel,
  cokSymbol,
  cokShape,
  cokLine,
  cokImportance,
  cokField,
  cokMessage
};

// The nine strings stand in TCoverFieldType order so a field's type indexes them.
struct TCoverValues {
  std::string Date;
  std::string Time;
  std::string Regarding;
  std::string Recipient;
  std::string RecipientFax;
  std::string Sender;
  std::string SenderCompany;
  std::string SenderFax;
  std::string SenderVoice;
  bool Urgent = false;        // "Urgent" ticked
  bool ForReview = false;     // "For Review" ticked
  bool PleaseComment = false; // "Please Comment" ticked
  bool PleaseReply = false;   // "Please Reply" ticked
  bool PleaseRecycle = false; // "Please Recycle" ticked

  // The string of a TCoverFieldType ordinal 0..8.
  const std::string &Field(int ordinal) const;
  std::string &Field(int ordinal);
  bool AnyFlag() const {
    return Urgent || ForReview || PleaseComment || PleaseReply || PleaseRecycle;
  }
};

} // namespace coverdesign
