// Where forms were last placed on the screen, kept in QV.INI so each window
// reopens where the user left it.
#pragma once

#include "platform/center_form.h"

#include <string>

namespace platform {

// Window placements in QV.INI: section = form class name + "_Placement", plus
// the screen's pixels per inch when above 96; keys Left, Top, Right, Bottom
// (the normal window rectangle, Right = Left + width) and Maximized.
std::string PlacementSection(const std::string &className, int pixelsPerInch);

struct TStoredPlacement {
  TRect Bounds; // all 0 when nothing was stored
  bool Maximized = false;
};

// Reads a placement; Maximized defaults to currentlyMaximized.
TStoredPlacement ReadFormPlacement(const std::string &section, bool currentlyMaximized);
// Writes the five keys in one rewrite (EIniFileException on failure).
void WriteFormPlacement(const std::string &section, const TStoredPlacement &placement);

} // namespace platform
