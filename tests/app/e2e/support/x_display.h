// A private X server for a test that drives a program's windows as a user
// does: Xvfb on a free display with a cookie of its own (no other user can
// reach it), clicks on a window's controls through xdotool, and screenshots.
#pragma once

#include <map>
#include <memory>
#include <string>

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

private:
  std::string Run(const std::vector<std::string> &args, int &rc) const;

  std::string dir_, auth_, display_, error_;
  std::unique_ptr<Child> server_;
};

} // namespace qvtest
