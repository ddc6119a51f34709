// A private X server for a test that drives a program's windows as a user
// does: Xvfb on a free display with a cookie of its own (no other user can
// reach it), clicks on a window's controls through xdotool, and screenshots.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

namespace qvtest {

class TXDisplay {
public:
  // Starts Xvfb (screen width x height) with its files in dir; Ok() tells.
  TXDisplay(const std::string &dir, int width = 1024, int height = 768);
  ~TXDisplay(); // stops the server

  bool Ok() const { return !display_.empty(); }
  const std::string &Error() const { return error_; }

  // What a program needs to show its windows there (Qt's xcb platform).
  std::map<std::string, std::string> Env() const;

  // The window titled exactly title, waited for up to timeoutMs; "" when none.
  std::string FindWindow(const std::string &title, int timeoutMs) const;
  // A left click at (x, y) of the window's own area; false with the reason.
  bool Click(const std::string &window, int x, int y, std::string &error) const;
  // The whole screen as a PNG file; false with the reason.
  bool Screenshot(const std::string &png, std::string &error) const;

  // Starts openbox on the display (its files in the test's folder) and waits
  // until it manages windows; false with the reason.
  bool StartWindowManager(std::string &error);
  // A window's client area and, under a window manager, its whole frame
  // (title bar included) in screen pixels; empty rectangles when unknown.
  struct TRectangle {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TRectangle &) const = default;
  };
  TRectangle ClientOf(const std::string &window) const;
  TRectangle FrameOf(const std::string &window) const;
  // The frame once the window manager has framed the window and it stays put
  // (waited for up to 10 s).
  TRectangle SettledFrameOf(const std::string &window) const;
  // Presses the left button at (x, y) of the screen, moves by (dx, dy) and
  // releases it, as a user dragging with the mouse.
  bool Drag(int x, int y, int dx, int dy, std::string &error) const;
  // A left click at (x, y) of the screen.
  bool ClickScreen(int x, int y, std::string &error) const;
  // Activates the window (as a click on it would) and types keys into it, as
  // xdotool names them ("ctrl+s", "Return").
  bool Keys(const std::string &window, const std::vector<std::string> &keys,
            std::string &error) const;

private:
  std::string Run(const std::vector<std::string> &args, int &rc) const;

  std::string dir_, auth_, display_, error_;
  std::unique_ptr<Child> server_, windowManager_;
};

} // namespace qvtest
