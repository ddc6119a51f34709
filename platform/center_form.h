// Where a form is centred: over the main window, or on the screen when the
// main window is maximised; and how a window rectangle is kept on the screen.
#pragma once

#include <optional>
#include <string>

namespace platform {

// A window rectangle in screen pixels, Windows style: Right = Left + width,
// Bottom = Top + height.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect &) const = default;
};

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint &) const = default;
};

// Where CenterForm puts a form of the given outer size: the main window
// itself ("TMAINSCREEN", compared upper-cased) and every form while the main
// window is maximised go to the screen centre, any other form over the main
// window. Divisions truncate toward zero; results may be negative.
TPoint CenterFormOrigin(const std::string &className, int formWidth, int formHeight,
                        int screenWidth, int screenHeight, bool mainMaximized,
                        const TRect &mainBounds);

// Keeps a window rectangle inside area (the usable part of its screen): one
// larger than area shrinks to it, one past the right or bottom edge moves back
// to end there, one left of or above area moves in to start one pixel inside
// (at the edge itself when it fills area).
TRect KeepRectOnScreen(TRect rect, const TRect &area);

// Where a window of the given outer size goes inside area without covering
// keep: below it, else above, else right of it, else left of it, each time
// centred along keep as far as area allows. Nothing when no side has room.
std::optional<TPoint> PlaceClearOf(const TRect &keep, int width, int height, const TRect &area);

} // namespace platform
