// Starting a private Xvfb with its own cookie, and finding, clicking and
// capturing windows on it with xdotool.
#include "tests/app/e2e/support/x_display.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/common/file_io.h"

namespace qvtest {
namespace {

// Reads 16 bytes from /dev/urandom and writes each as two lowercase hex digits, high nibble first,
// giving 32 characters; a byte 0xA7 becomes "a7".
std::string RandomCookie() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  unsigned char bytes[16] = {};
  random.read(reinterpret_cast<char *>(bytes), sizeof bytes);
  static const char hex[] = "0123456789abcdef";
  std::string cookie;
  for (unsigned char b : bytes) {
    cookie += hex[b >> 4];
    cookie += hex[b & 15];
  }
  return cookie;
}

// The display number Xvfb writes on a line of its own once it listens.
std::string DisplayNumber(const std::string &output) {
  // Returns the first line made only of digits, so other messages in the same file are skipped;
  // empty until the number appears.
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() &&
        std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      return line;
  return {};
}

} // namespace

TXDisplay::TXDisplay(const std::string &dir, int width, int height)
    : dir_(dir), auth_(dir + "xauthority") {
  const std::string cookie = RandomCookie();
  // The server reads serverAuth, while clients use auth_, which is written only once the display
  // number is known.
  const std::string serverAuth = dir + "xserver-auth";
  int rc = -1;
  // The server takes every cookie of its file whatever display it names.
  Run({"xauth", "-f", serverAuth, "add", ":0", ".", cookie}, rc);
  if (rc != 0) {
    error_ = "xauth failed";
    return;
  }
  const std::string out = dir + "xvfb.out";
  // -displayfd 1 makes Xvfb choose a display and print its number on stdout, which goes to
  // xvfb.out; -nolisten tcp keeps it to local connections.
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-auth", serverAuth, "-nolisten", "tcp",
                               "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24"},
      out);
  std::string number;
  // Polls up to 500 times at 20 ms, about ten seconds, rereading the output file each time.
  for (int i = 0; i < 500 && number.empty(); ++i) {
    poll(nullptr, 0, 20);
    number = DisplayNumber(ReadFile(out));
  }
  // On each failure error_ is set and display_ stays empty.
  if (number.empty()) {
    error_ = "Xvfb did not start: " + ReadFile(out);
    return;
  }
  Run({"xauth", "-f", auth_, "add", ":" + number, ".", cookie}, rc);
  if (rc != 0) {
    error_ = "xauth failed";
    return;
  }
  display_ = ":" + number;
}

TXDisplay::~TXDisplay() {
  // The window manager is stopped before the server it is connected to.
  if (windowManager_)
    windowManager_->Stop(10000);
  if (server_)
    server_->Stop(10000);
}

bool TXDisplay::StartWindowManager(std::string &error) {
  // HOME and the XDG folders point at a private wm/ folder, so openbox uses its own settings
  // there.
  const std::string home = dir_ + "wm/";
  std::filesystem::create_directories(home);
  windowManager_ = std::make_unique<Child>(
      std::vector<std::string>{"env", "DISPLAY=" + display_, "XAUTHORITY=" + auth_, "HOME=" + home,
                               "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home, "openbox"},
      dir_ + "openbox.out");
  // A managing window manager names its check window on the root.
  for (int i = 0; i < 250; ++i) {
    // Up to 250 probes; each is followed by Ended(20), and the loop ends early when that reports
    // openbox gone.
    int rc = -1;
    if (Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, rc).find("window id") !=
        std::string::npos)
      return true;
    if (windowManager_->Ended(20))
      break;
  }
  error = "openbox did not start: " + ReadFile(dir_ + "openbox.out");
  return false;
}

TXDisplay::TRectangle TXDisplay::ClientOf(const std::string &window) const {
  int rc = -1;
  const std::string info = Run({"xwininfo", "-id", window}, rc);
  // Reads the first integer after a key such as "Width:"; a key missing from the output reads as
  // 0.
  auto value = [&](const char *key) {
    std::smatch m;
    const std::regex re(std::string(key) + ":\\s*(-?\\d+)");
    return std::regex_search(info, m, re) ? std::stoi(m[1]) : 0;
  };
  // A failed xwininfo gives an all-zero rectangle, which FrameOf takes as no window.
  if (rc != 0)
    return {};
  return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
          value("Height")};
}

TXDisplay::TRectangle TXDisplay::FrameOf(const std::string &window) const {
  const TRectangle client = ClientOf(window);
  int rc = -1;
  // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
  const std::string extents = Run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, rc);
  std::smatch m;
  // No rectangle without a client size or without a _NET_FRAME_EXTENTS property on the window.
  if (rc != 0 || client.width == 0 ||
      !std::regex_search(extents, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")))
    return {};
  const int left = std::stoi(m[1]), right = std::stoi(m[2]), top = std::stoi(m[3]),
            bottom = std::stoi(m[4]);
  // For example a client at 100,80 of 400x300 with extents 1, 1, 20, 1 gives a frame at 99,60 of
  // 402x321.
  return {client.x - left, client.y - top, client.width + left + right,
          client.height + top + bottom};
}

TXDisplay::TRectangle TXDisplay::SettledFrameOf(const std::string &window) const {
  // Samples every 300 ms and returns once two samples in a row are equal and nonzero; after about
  // ten seconds it returns the last sample, which may be empty.
  TRectangle last = FrameOf(window);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    poll(nullptr, 0, 300);
    const TRectangle now = FrameOf(window);
    if (now == last && now.width > 0)
      return now;
    last = now;
  }
  return last;
}

bool TXDisplay::Drag(int x, int y, int dx, int dy, std::string &error) const {
  int rc = -1;
  // Presses at the start, moves to the midpoint, then to the end, with 0.2 s pauses between
  // actions; with dx of 101 the midpoint is x + 50.
  std::string out = Run({"xdotool",
                         "mousemove",
                         std::to_string(x),
                         std::to_string(y),
                         "sleep",
                         "0.2",
                         "mousedown",
                         "1",
                         "sleep",
                         "0.2",
                         "mousemove",
                         std::to_string(x + dx / 2),
                         std::to_string(y + dy / 2),
                         "sleep",
                         "0.2",
                         "mousemove",
                         std::to_string(x + dx),
                         std::to_string(y + dy),
                         "sleep",
                         "0.2",
                         "mouseup",
                         "1"},
                        rc);
  if (rc != 0)
    error = "xdotool: " + out;
  return rc == 0;
}

bool TXDisplay::ClickScreen(int x, int y, std::string &error) const {
  int rc = -1;
  // Coordinates are of the root window, unlike Click, which moves relative to a given window.
  std::string out = Run(
      {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"},
      rc);
  if (rc != 0)
    error = "xdotool: " + out;
  return rc == 0;
}

bool TXDisplay::Keys(const std::string &window, const std::vector<std::string> &keys,
                     std::string &error) const {
  // windowactivate --sync waits until the window is active before the first key is sent.
  std::vector<std::string> args = {"xdotool", "windowactivate", "--sync", window, "sleep", "0.2"};
  for (const std::string &key : keys)
    args.insert(args.end(), {"key", "--clearmodifiers", key, "sleep", "0.2"});
  int rc = -1;
  std::string out = Run(args, rc);
  if (rc != 0)
    error = "xdotool: " + out;
  return rc == 0;
}

std::map<std::string, std::string> TXDisplay::Env() const {
  // These entries suit TQvProgram::Env, so a program connects to this display with this cookie;
  // QT_QPA_PLATFORM xcb selects Qt's X11 backend.
  return {{"DISPLAY", display_}, {"XAUTHORITY", auth_}, {"QT_QPA_PLATFORM", "xcb"}};
}

std::string TXDisplay::Run(const std::vector<std::string> &args, int &rc) const {
  // Each tool is started through env with this display and cookie, never the test's own DISPLAY.
  std::vector<std::string> withEnv = {"env", "DISPLAY=" + display_, "XAUTHORITY=" + auth_};
  withEnv.insert(withEnv.end(), args.begin(), args.end());
  return RunAndRead(withEnv, rc);
}

std::string TXDisplay::FindWindow(const std::string &title, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    int rc = -1;
    std::istringstream ids(
        Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, rc));
    std::string id;
    // The first id listed is returned; no match keeps polling every 50 ms until the timeout.
    if (rc == 0 && ids >> id)
      return id;
    poll(nullptr, 0, 50);
  } while (std::chrono::steady_clock::now() < end);
  return {};
}

bool TXDisplay::Click(const std::string &window, int x, int y, std::string &error) const {
  int rc = -1;
  // x and y are relative to the window's origin.
  std::string out = Run({"xdotool", "mousemove", "--window", window, std::to_string(x),
                         std::to_string(y), "click", "1"},
                        rc);
  if (rc != 0)
    error = "xdotool: " + out;
  return rc == 0;
}

bool TXDisplay::Screenshot(const std::string &png, std::string &error) const {
  int rc = -1;
  // Captures the whole root window, so every window on the display is in the picture.
  std::string out = Run({"import", "-window", "root", png}, rc);
  if (rc != 0)
    error = "import: " + out;
  return rc == 0;
}

} // namespace qvtest
