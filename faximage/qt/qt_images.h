// Bridges between Qt images and the engines' images: text drawing for
// enhanced text, and QImage to and from mono and colour images.
#pragma once

#include "faximage/bitmap_reader.h"
#include "faximage/unpacker.h"

#include <QImage>

namespace faximage {

// Draws enhanced text with QPainter on a Grayscale8 QImage at 96 dpi, without
// antialiasing; dark pixels become black bits. Needs a QGuiApplication; each
// converter owns its own, so it may run off the GUI thread.
void RegisterQtTextRasterizer();

// A monochrome QImage (through its colour table, dark entries black) or any
// other image thresholded at mid luminance.
MonoImage MonoImageFromQImage(const QImage &image);
// Any QImage as 32-bit colour, for the dithering bitmap reader.
RgbImage RgbImageFromQImage(const QImage &image);
// A page for display: Format_Mono, index 0 white, 1 black.
QImage QImageFromMonoImage(const MonoImage &image);

} // namespace faximage
