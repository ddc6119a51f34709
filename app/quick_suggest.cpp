// Which suggestion pages apply to the settings, stepping through them, and the
// settings the ticked choices give.
#include "app/quick_suggest.h"

#include <algorithm>

namespace app {
namespace {

// Page 0 is the introduction and page 14 the conclusion, and both always apply; sending walks
// pages 1 to 8, receiving pages 9 to 13.
constexpr int kFirstSendPage = 1;
constexpr int kLastSendPage = 8;
constexpr int kFirstReceivePage = 9;
constexpr int kLastReceivePage = 13;
constexpr int kSlowRate = 9600;

// QuickInitString turns choice numbers 1 to 6 into positions 0 to 5 of this table.
const TQuickInitString kInitStrings[kQuickInitStrings] = {
    {"Generic string for Hayes compatible modems (most modems) ", "AT&F&C1&D2&K3S7=90"},
    {"Basic string for US Robotics (aka 3COM) modems", "AT&H3&I2&R2S7=90"},
    {"Basic string for Cirrus Logic/AT&T modems (very rare)", "AT&F&C1&D2\\Q3S7=90"},
    {"For older US Robotics Sportster 28.8 or Early 33.6 models", "AT&H3&I2&R2S7=90S36=0"},
    {"For US Robotics  Late Model Sportster 33.6 models", "AT&H3&I2&R2S7=90S36=8"},
    {"For US Robotics Sportster X2 modems (56K)", "AT&H3&I2&R2S7=90S36=8S33=34"},
};

bool AnyApplies(const TQuickSuggestAnalysis &a, int first, int last) {
  for (int page = first; page <= last; ++page)
    if (a.PageApplies[static_cast<std::size_t>(page)])
      return true;
  return false;
}

// The next applying page of the mode's range from current in direction step
// (+1 or -1); past the range's end the conclusion or the first page.
int Walk(const TQuickSuggestAnalysis &a, bool sendMode, int current, int step) {
  int first = sendMode ? kFirstSendPage : kFirstReceivePage;
  int last = sendMode ? kLastSendPage : kLastReceivePage;
  // The walk starts next to current but is clamped into the mode's range: Next from page 0 in send
  // mode starts at 1, and Back from page 14 in receive mode starts at 13.
  int start = step > 0 ? std::max(current + 1, first) : std::min(current - 1, last);
  for (int page = start; page >= first && page <= last; page += step)
    if (a.PageApplies[static_cast<std::size_t>(page)])
      return page;
  // Walking past the end of the range leads to the conclusion page, and walking past the start
  // leads to page 0.
  return step > 0 ? kQuickSuggestLastPage : kQuickSuggestFirstPage;
}

} // namespace

TQuickSuggestAnalysis AnalyseQuickSettings(const TAppSettings &s) {
  TQuickSuggestAnalysis a;
  // Entry i decides page i, so the order must follow the page numbers. Pages 4 and 11 both test
  // the shared reset string, and page 1 applies when ToneOrPulse is 1.
  const bool applies[kQuickSuggestPages] = {
      true,
      s.ToneOrPulse == 1,
      s.FaxClass != 1,
      s.MaximumBPS > kSlowRate,
      s.ResetString.empty(),
      s.InitString.empty(),
      s.ECM,
      s.BlindDial,
      s.IgnoreBusy,
      s.FaxClassReceive != 1,
      s.MaximumBPSReceive > kSlowRate,
      s.ResetString.empty(),
      s.InitStringReceive.empty(),
      s.ECMReceive,
      true,
  };
  for (int page = 0; page < kQuickSuggestPages; ++page)
    a.PageApplies[static_cast<std::size_t>(page)] = applies[page];
  a.AnySendSuggestion = AnyApplies(a, kFirstSendPage, kLastSendPage);
  a.AnyReceiveSuggestion = AnyApplies(a, kFirstReceivePage, kLastReceivePage);
  return a;
}

int NextQuickPage(const TQuickSuggestAnalysis &a, bool sendMode, int current) {
  return Walk(a, sendMode, current, +1);
}

int PreviousQuickPage(const TQuickSuggestAnalysis &a, bool sendMode, int current) {
  return Walk(a, sendMode, current, -1);
}

// n must lie in 1 .. 6, because the index is not checked here.
const TQuickInitString &QuickInitString(int n) { return kInitStrings[n - 1]; }

void ApplyQuickChoices(TAppSettings &s, bool sendMode, const TQuickChoices &c) {
  // The fields of the mode; the reset string is shared.
  int &faxClass = sendMode ? s.FaxClass : s.FaxClassReceive;
  int &rate = sendMode ? s.MaximumBPS : s.MaximumBPSReceive;
  std::string &init = sendMode ? s.InitString : s.InitStringReceive;
  bool &ecm = sendMode ? s.ECM : s.ECMReceive;
  // Any other value keeps the current reset string.
  if (c.ResetString == 1)
    s.ResetString = "ATZ";
  else if (c.ResetString == 2)
    s.ResetString = "AT&F";
  // A tone choice applies only to sending, and it sets ToneOrPulse to 0.
  if (sendMode && c.Tone)
    s.ToneOrPulse = 0;
  if (c.FaxClass1)
    faxClass = 1;
  if (c.Rate9600)
    rate = kSlowRate;
  // An InitString outside 1 .. 6, including 0, keeps the current string.
  if (c.InitString >= 1 && c.InitString <= kQuickInitStrings)
    init = QuickInitString(c.InitString).Init;
  if (c.DisableECM)
    ecm = false;
  if (sendMode && c.DisableBlindDial)
    s.BlindDial = false;
  if (sendMode && c.DisableIgnoreBusy)
    s.IgnoreBusy = false;
}

} // namespace app
