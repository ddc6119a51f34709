// "Quick Configuration Analysis" without its window: which pages of
// suggestions apply to the settings, the way through them, and the settings
// the ticked suggestions give.
#pragma once

#include <array>
#include <string>

#include "app/settings.h"

namespace app {

inline constexpr int kQuickSuggestPages = 15;
inline constexpr int kQuickSuggestFirstPage = 0;
inline constexpr int kQuickSuggestLastPage = 14;

struct TQuickSuggestAnalysis {
  std::array<bool, kQuickSuggestPages> PageApplies{};
  bool AnySendSuggestion = false;    // some page of 1 .. 8 applies
  bool AnyReceiveSuggestion = false; // some page of 9 .. 13 applies
};

TQuickSuggestAnalysis AnalyseQuickSettings(const TAppSettings &settings);

// The page Next or Back leads to from current in the chosen mode: the first
// (last) applying page of the mode's range after (before) it, else the
// conclusion page (the first page).
int NextQuickPage(const TQuickSuggestAnalysis &analysis, bool sendMode, int current);
int PreviousQuickPage(const TQuickSuggestAnalysis &analysis, bool sendMode, int current);

// The init strings offered for sending and receiving, 1 .. 6.
inline constexpr int kQuickInitStrings = 6;
struct TQuickInitString {
  const char *Caption;
  const char *Init;
};
const TQuickInitString &QuickInitString(int n);

// What the user picked in one mode. ResetString: 0 keep, 1 "ATZ", 2 "AT&F";
// InitString: 0 keep, 1 .. 6 the offered strings.
struct TQuickChoices {
  int ResetString = 0;
  bool Tone = false;
  bool FaxClass1 = false;
  bool Rate9600 = false;
  int InitString = 0;
  bool DisableECM = false;
  bool DisableBlindDial = false;
  bool DisableIgnoreBusy = false;

  bool AnyChosen() const {
    return ResetString != 0 || Tone || FaxClass1 || Rate9600 || InitString != 0 || DisableECM ||
           DisableBlindDial || DisableIgnoreBusy;
  }
};

// Applies the choices of the mode to settings (receive mode uses the receive
// fields and has no tone, blind dial or busy choice).
void ApplyQuickChoices(TAppSettings &settings, bool sendMode, const TQuickChoices &choices);

} // namespace app
