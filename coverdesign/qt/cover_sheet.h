// Cover pages from templates: the fax page in SEND/ and the preview picture
// beside the template.
#pragma once

#include "coverdesign/cover_values.h"
#include "faximage/unpacker.h"

#include <QImage>
#include <string>

namespace coverdesign {

inline constexpr int kCoverPageWidth = 1728;  // fine fax page, pixels
inline constexpr int kCoverPageHeight = 2156; // fine fax page, lines
inline constexpr int kPreviewWidth = 816;     // 8.5 inches at 96 ppi
inline constexpr int kPreviewHeight = 1056;   // 11 inches at 96 ppi
// The canvas font a page starts with.
inline constexpr const char *kCoverCanvasFont = "Arial";
inline constexpr int kCoverCanvasPoints = 20;

// templateName drawn on a white 8-bit page of width x height at 1/scale.
QImage DrawCoverPage(const std::string &templateName, const TCoverValues &values,
                     const std::string &message, int scale, int width, int height);

// An 8-bit page as the converter's monochrome image, dark pixels black.
faximage::MonoImage PackCoverPage(const QImage &page);

// The fax page MakeCoverSheetFax converts: drawn at scale 1 on 1728 x 2156,
// the bottom-right pixel black, packed.
faximage::MonoImage DrawCoverSheetPage(const std::string &templateName, const TCoverValues &values,
                                       const std::string &message);

// Renders templateName (an .FCT path) with values and message (lines joined
// by CR LF) into a one-page fine QFF file: outName, or the next free COV name
// in SEND/ when outName is empty. resultName receives the file's path. The
// converter's exceptions reach the caller; a reserved name is removed again.
void MakeCoverSheetFax(const std::string &outName, const std::string &templateName,
                       const TCoverValues &values, const std::string &message,
                       std::string &resultName);

// The sample values of the preview, the date and time from the tick source's
// wall clock in the system locale's short date and long time.
TCoverValues PreviewSampleValues();

// Renders templateName at half size with the sample values and an empty
// message and saves it beside the template as <name>.bmp (1 bit per pixel),
// replacing an existing spelling atomically. Gives the picture's path.
std::string MakeCoverPreview(const std::string &templateName);

} // namespace coverdesign
