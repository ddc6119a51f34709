// Shared pieces of the designer tests: byte builders for design files, a
// scripted designer UI and a text measure that needs no fonts.
#pragma once

#include "coverdesign/cover_objects.h"
#include "coverdesign/design_surface.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace designtest {

// Builds a byte string piece by piece.
struct TBytes {
  std::string Data;
  TBytes &Raw(std::initializer_list<int> bytes) {
    for (int b : bytes)
      Data += char(b);
    return *this;
  }
  // 1 length byte + text.
  TBytes &Short(const std::string &text) {
    Data += char(text.size());
    Data += text;
    return *this;
  }
  TBytes &Sig() {
    Data += "TPF0";
    return *this;
  }
  TBytes &Int(const std::string &path, int value);
  TBytes &Str(const std::string &path, const std::string &value) {
    Short(path);
    Raw({6});
    return Short(value);
  }
  TBytes &Bool(const std::string &path, bool value) {
    Short(path);
    return Raw({value ? 9 : 8});
  }
  TBytes &Ident(const std::string &path, const std::string &value) {
    Short(path);
    Raw({7});
    return Short(value);
  }
  TBytes &Set(const std::string &path, const std::vector<std::string> &names) {
    Short(path);
    Raw({11});
    for (const auto &n : names)
      Short(n);
    return Raw({0});
  }
  // Class, name and the common properties of a design object.
  TBytes &Begin(const std::string &cls, const std::string &name, int l, int t, int w, int h,
                bool locked = false, bool unselectable = false);
  TBytes &Font(int height = -13, const std::string &name = "Arial",
               const std::vector<std::string> &style = {});
  TBytes &End() { return Raw({0, 0}); }
};

// Width 7 px per character (13 px per symbol), height from the point size.
class TFixedMeasure : public coverdesign::TTextMeasure {
public:
  void Measure(const coverdesign::TObjectFont &font, int pointSize, const std::string &text,
               int &width, int &height) override;
};

class TScriptedUi : public coverdesign::TDesignerUi {
public:
  struct TShown {
    std::vector<std::string> Captions;
    int X, Y;
  };
  std::vector<TShown> Menus;
  std::deque<std::optional<coverdesign::TObjectFont>> Fonts;
  std::vector<bool> FontEffects;
  std::deque<std::optional<std::string>> Texts;
  std::deque<std::optional<TSymbolChoice>> Symbols;
  std::vector<int> SymbolIndexes;
  std::vector<std::function<void()>> Posted;
  // Runs the entry captioned so in the next menu shown (when set).
  std::string ChooseEntry;

  void ShowMenu(std::vector<coverdesign::TMenuEntry> &entries, int x, int y) override;
  std::optional<coverdesign::TObjectFont> ChooseFont(const coverdesign::TObjectFont &start,
                                                     bool effects) override;
  std::optional<std::string> EditText(const std::string &text) override;
  std::optional<TSymbolChoice> ChooseSymbol(const coverdesign::TObjectFont &font,
                                            int index) override;
  void Post(std::function<void()> fn) override { Posted.push_back(std::move(fn)); }
  void RunPosted();
};

// Captions of a menu tree, submenus as "Parent>Child".
std::vector<std::string> MenuCaptions(const std::vector<coverdesign::TMenuEntry> &menu);

} // namespace designtest
