// Waiting for a text to arrive on a port ("OK", "CONNECT"), matched as the
// bytes come in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace serial {

class TQfxBaseDispatcher;

// Texts longer than this never match.
inline constexpr size_t kMaxWaitText = 255;

// Finds a text in a stream of bytes fed one at a time (Knuth-Morris-Pratt), so
// a partial match that fails still finds a match that overlaps it ("AAB" in
// "AAAB"). With ignoreCase, a-z match A-Z and nothing else.
class TTextMatcher {
public:
  TTextMatcher(std::string text, bool ignoreCase);

  // True when c completes the text; matching then starts afresh.
  bool Feed(char c);
  void Reset() { matched_ = 0; }
  size_t Matched() const { return matched_; }

private:
  char Fold(char c) const;

  std::string text_;
  bool ignoreCase_;
  std::vector<size_t> fallback_;
  size_t matched_ = 0;
};

// Reads the dispatcher's input until text has come, the tick timer of
// timeoutTicks expires, the port is lost, the thread's quit flag is set or cancelled() holds;
// true only when the text was found. onChar sees every byte read, as read. The busy mark is set
// for the whole wait (a close meanwhile is deferred) and the delivery gate is
// held while reading. Between bytes it sleeps until input arrives (pumping the
// thread's messages when pump is set) or the timer runs out.
bool WaitForText(TQfxBaseDispatcher &d, const std::string &text, int32_t timeoutTicks, bool pump,
                 bool ignoreCase, const std::function<void(char)> &onChar = {},
                 const std::function<bool()> &cancelled = {}, bool takeGate = true);

// Sleeps until d has input, its port is lost, the quit flag is set or the tick source reaches
// deadlineMs; with pump the thread's messages are dispatched meanwhile.
void WaitForInput(TQfxBaseDispatcher &d, uint64_t deadlineMs, bool pump);

} // namespace serial
