// Reading and writing a form's placement in QV.INI, in a section per form class
// and screen resolution.
#include "platform/form_placement.h"

#include "platform/ini_file.h"
#include "platform/program_files.h"

namespace platform {
namespace {

constexpr int StandardPixelsPerInch = 96;

} // namespace

// Only screens denser than 96 pixels per inch get a section of their own: "TMain" at 96 or 72
// gives "TMain_Placement", while at 144 it gives "TMain_Placement144".
std::string PlacementSection(const std::string &className, int pixelsPerInch) {
  std::string section = className + "_Placement";
  if (pixelsPerInch > StandardPixelsPerInch)
    section += std::to_string(pixelsPerInch);
  return section;
}

TStoredPlacement ReadFormPlacement(const std::string &section, bool currentlyMaximized) {
  TMemIniFile ini(GetIniFileName());
  TStoredPlacement placement;
  // A missing or non-integer key reads as 0, so a section never written gives an all-zero
  // rectangle.
  placement.Bounds = {ini.ReadInteger(section, "Left", 0), ini.ReadInteger(section, "Top", 0),
                      ini.ReadInteger(section, "Right", 0), ini.ReadInteger(section, "Bottom", 0)};
  placement.Maximized = ini.ReadBool(section, "Maximized", currentlyMaximized);
  return placement;
}

void WriteFormPlacement(const std::string &section, const TStoredPlacement &placement) {
  // All five keys go into one in-memory copy and one atomic rewrite, which throws when the file
  // exists but could not be read.
  TMemIniFile ini(GetIniFileName());
  ini.WriteInteger(section, "Left", placement.Bounds.Left);
  ini.WriteInteger(section, "Top", placement.Bounds.Top);
  ini.WriteInteger(section, "Right", placement.Bounds.Right);
  ini.WriteInteger(section, "Bottom", placement.Bounds.Bottom);
  ini.WriteBool(section, "Maximized", placement.Maximized);
  ini.UpdateFile();
}

} // namespace platform
