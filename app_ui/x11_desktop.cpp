// The top-level windows and the screen saver state, asked of the X server
// over xcb.
#include "app_ui/x11_desktop.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/message_service.h"

namespace app {
namespace {

// Title cap handed to platform::CutToCharacters; Property is asked for four times as many bytes
// (512), so a 128-character title whose characters take up to four UTF-8 bytes each still arrives
// in full.
constexpr std::size_t kMaxTitle = 128;
constexpr std::size_t kMaxClass = 127;

// Lets the unique_ptr call xcb_disconnect, so every early return below closes the connection.
struct TConnectionCloser {
  void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using TConnection = std::unique_ptr<xcb_connection_t, TConnectionCloser>;

// Gives null without touching X unless Qt runs on its xcb platform. Opens the display that
// xcb_connect picks by default, then walks the roots iterator screenNumber steps to the default
// screen; root is written only on success.
TConnection Connect(xcb_window_t &root) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    return nullptr;
  int screenNumber = 0;
  TConnection c(xcb_connect(nullptr, &screenNumber));
  if (!c || xcb_connection_has_error(c.get()))
    return nullptr;
  // With screenNumber 1 the iterator is advanced once; if the server lists fewer screens, rem
  // reaches 0 and the connection is dropped.
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screenNumber && it.rem; ++i)
    xcb_screen_next(&it);
  if (!it.rem)
    return nullptr;
  root = it.data->root;
  return c;
}

// only_if_exists is 1, so a name the server has never interned yields XCB_ATOM_NONE instead of a
// new atom; a failed request also gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name),
                            nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The property's bytes, at most maxBytes of them.
std::optional<std::string> Property(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property,
                                    xcb_atom_t type, uint32_t maxBytes) {
  // An atom that Atom could not find costs no request.
  if (property == XCB_ATOM_NONE)
    return std::nullopt;
  // The length is asked in 32-bit units rounded up: 4 bytes is 1 unit and 512 bytes is 128 units.
  // A reply whose type is XCB_ATOM_NONE means the window lacks the property.
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, (maxBytes + 3) / 4),
                             nullptr),
      &std::free);
  if (!reply || reply->type == XCB_ATOM_NONE)
    return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  std::string value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                    static_cast<std::size_t>(length));
  // Rounding up can bring up to three extra bytes; maxBytes 5 asks for 2 units, up to 8 bytes,
  // which are cut back to 5.
  if (value.size() > maxBytes)
    value.resize(maxBytes);
  return value;
}

// Prefers the window manager's _NET_CLIENT_LIST on the root (up to 1 MiB, 262144 ids) and falls
// back to the root's direct children when it is absent.
std::vector<xcb_window_t> ClientWindows(xcb_connection_t *c, xcb_window_t root) {
  std::vector<xcb_window_t> windows;
  if (auto list = Property(c, root, Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1u << 20)) {
    // Integer division drops any trailing partial id; memcpy copies out of the string's bytes
    // without reading them in place as ids.
    windows.resize(list->size() / sizeof(xcb_window_t));
    std::memcpy(windows.data(), list->data(), windows.size() * sizeof(xcb_window_t));
    return windows;
  }
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
  // A failed tree query gives an empty list.
  if (!tree)
    return windows;
  const xcb_window_t *children = xcb_query_tree_children(tree.get());
  windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
  return windows;
}

} // namespace

// Opens its own connection for each call and closes it on return.
std::optional<std::vector<TTopWindow>> X11TopWindows() {
  xcb_window_t root = 0;
  TConnection c = Connect(root);
  if (!c)
    return std::nullopt;
  const xcb_atom_t netName = Atom(c.get(), "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(c.get(), "UTF8_STRING");
  const xcb_atom_t netPid = Atom(c.get(), "_NET_WM_PID");
  const uint32_t ownPid = static_cast<uint32_t>(getpid());
  std::vector<TTopWindow> result;
  for (xcb_window_t w : ClientWindows(c.get(), root)) {
    // Skips windows whose 4-byte _NET_WM_PID is this process's pid; a window without the property,
    // or with another size, is kept.
    if (auto pid = Property(c.get(), w, netPid, XCB_ATOM_CARDINAL, 4);
        pid && pid->size() == 4 && *reinterpret_cast<const uint32_t *>(pid->data()) == ownPid)
      continue;
    // _NET_WM_NAME as UTF8_STRING first; if it is missing or empty, the legacy WM_NAME of any
    // type, and "" when neither exists.
    std::optional<std::string> title = Property(c.get(), w, netName, utf8, 4 * kMaxTitle);
    if (!title || title->empty())
      title = Property(c.get(), w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 4 * kMaxTitle);
    std::string className;
    // For "xterm\0XTerm\0" the first NUL is at 5, the rest is "XTerm\0", and the cut at the next
    // NUL leaves "XTerm"; with no NUL the class stays empty.
    if (auto wmClass = Property(c.get(), w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 512)) {
      // Instance name, NUL, class name, NUL.
      auto nul = wmClass->find('\0');
      if (nul != std::string::npos) {
        className = wmClass->substr(nul + 1);
        className = className.substr(0, className.find('\0'));
      }
    }
    // Every listed window that is not skipped yields an entry, even with an empty title and class.
    result.push_back({platform::CutToCharacters(title.value_or(""), kMaxTitle),
                      platform::CutToCharacters(className, kMaxClass)});
  }
  return result;
}

// True when the core screen saver has a nonzero timeout, which means it is enabled, not that the
// screen is blanked now; nothing when X is unreachable or the request fails.
std::optional<bool> X11ScreenSaverActive() {
  xcb_window_t root = 0;
  TConnection c = Connect(root);
  if (!c)
    return std::nullopt;
  std::unique_ptr<xcb_get_screen_saver_reply_t, decltype(&std::free)> reply(
      xcb_get_screen_saver_reply(c.get(), xcb_get_screen_saver(c.get()), nullptr), &std::free);
  if (!reply)
    return std::nullopt;
  return reply->timeout != 0;
}

} // namespace app
