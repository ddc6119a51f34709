// Installs the Qt message, help, sound, URL and printer services for the
// program's lifetime, and serves the embedded help pages.
#pragma once

#include <QString>
#include <memory>

namespace app {

// The page of a help context from the embedded help pages (resources/help),
// empty when the context has none.
QString HelpPage(int context);

// The Qt versions of the message, help, sound, URL and printer services,
// installed for the lifetime of this object. The program's main keeps one on
// its stack after the application object, so the services go before it.
class TAppServices {
public:
  TAppServices();
  ~TAppServices();
  TAppServices(const TAppServices &) = delete;
  TAppServices &operator=(const TAppServices &) = delete;

private:
  struct TServices;
  std::unique_ptr<TServices> services_;
};

} // namespace app
