// Design file byte builders, the fixed text measure and the scripted designer
// UI.
#include "tests/coverdesign/support/design_fixtures.h"

#include "platform/byte_order.h"
namespace designtest {

// Writes the name, then the smallest tag that holds the value, taking the low little-endian bytes
// of its two's complement. For example, -13 becomes {2, 0xF3}, 200 becomes {3, 0xC8, 0x00}, and
// 40000 takes four bytes after tag 4.
TBytes &TBytes::Int(const std::string &path, int v) {
  Short(path);
  uint8_t le[4];
  platform::PutLE32(le, static_cast<uint32_t>(v));
  if (v >= -128 && v <= 127)
    return Raw({2, le[0]});
  if (v >= -32768 && v <= 32767)
    return Raw({3, le[0], le[1]});
  return Raw({4, le[0], le[1], le[2], le[3]});
}

// Writes the signature, class, name, the four box integers and the two flags, in this fixed order.
TBytes &TBytes::Begin(const std::string &cls, const std::string &name, int l, int t, int w, int h,
                      bool locked, bool unselectable) {
  Sig().Short(cls).Short(name);
  Int("Left", l).Int("Top", t).Int("Width", w).Int("Height", h);
  return Bool("Locked", locked).Bool("Unselectable", unselectable);
}

TBytes &TBytes::Font(int height, const std::string &name, const std::vector<std::string> &style) {
  Int("Font.Color", 0).Int("Font.Height", height).Str("Font.Name", name);
  return Set("Font.Style", style);
}

// The name "WingDings" is matched exactly, including case. Width counts bytes, so "Hello" at 10
// points is 5 x 7 x 10 / 10 = 35. The height at 10 points is 960 / 72 = 13 with integer division,
// plus 3, which gives 16.
void TFixedMeasure::Measure(const coverdesign::TObjectFont &font, int pointSize,
                            const std::string &text, int &width, int &height) {
  const int per = font.Name == "WingDings" ? 13 : 7;
  width = int(text.size()) * per * pointSize / 10;
  height = pointSize * 96 / 72 + 3;
}

// Every menu shown is recorded. ChooseEntry is used once and cleared before the action runs, so an
// action that opens another menu does not pick again.
void TScriptedUi::ShowMenu(std::vector<coverdesign::TMenuEntry> &entries, int x, int y) {
  Menus.push_back({MenuCaptions(entries), x, y});
  if (ChooseEntry.empty())
    return;
  const std::string choose = ChooseEntry;
  ChooseEntry.clear();
  // Only top-level entries are searched. Disabled entries, or entries without an action, are
  // passed over without any notice.
  for (auto &e : entries)
    if (e.Caption == choose && e.Action && e.Enabled) {
      e.Action();
      return;
    }
}

// Each call records the effects flag. An empty queue, or a queued nullopt, acts as a cancelled
// dialog.
std::optional<coverdesign::TObjectFont> TScriptedUi::ChooseFont(const coverdesign::TObjectFont &,
                                                                bool effects) {
  FontEffects.push_back(effects);
  if (Fonts.empty())
    return std::nullopt;
  auto f = Fonts.front();
  Fonts.pop_front();
  return f;
}

std::optional<std::string> TScriptedUi::EditText(const std::string &) {
  if (Texts.empty())
    return std::nullopt;
  auto t = Texts.front();
  Texts.pop_front();
  return t;
}

std::optional<coverdesign::TDesignerUi::TSymbolChoice>
TScriptedUi::ChooseSymbol(const coverdesign::TObjectFont &, int index) {
  // The index asked for is recorded even when no choice is queued.
  SymbolIndexes.push_back(index);
  if (Symbols.empty())
    return std::nullopt;
  auto s = Symbols.front();
  Symbols.pop_front();
  return s;
}

void TScriptedUi::RunPosted() {
  // The list is moved out first, so functions posted while these run land in a fresh list and wait
  // for the next call.
  auto posted = std::move(Posted);
  Posted.clear();
  for (auto &fn : posted)
    fn();
}

// Only one level of submenus is listed.
std::vector<std::string> MenuCaptions(const std::vector<coverdesign::TMenuEntry> &menu) {
  std::vector<std::string> out;
  for (const auto &e : menu) {
    out.push_back(e.Caption);
    for (const auto &s : e.Submenu)
      out.push_back(e.Caption + ">" + s.Caption);
  }
  return out;
}

} // namespace designtest
