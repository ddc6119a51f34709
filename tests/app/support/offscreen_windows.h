// Windows of the program made one after another offscreen: the services
// faked (questions scripted), every modal dialog cancelled (a main window's first start offers
// the quick set-up), and the phone book's table open for the windows that
// show it.
#pragma once

#include "app/fax_tables.h"
#include "platform/qt/modal_run.h"
#include "tests/app/support/fake_services.h"
#include "xbase/table.h"

namespace qvtest {

class TOffscreenWindows {
public:
  TOffscreenWindows() : previous_(platform::SetModalRunHook([](QDialog &) { return 2; })) {
    phonesOpen = app::OpenPhoneDBF(phones, false);
  }
  ~TOffscreenWindows() { platform::SetModalRunHook(previous_); }
  TOffscreenWindows(const TOffscreenWindows &) = delete;
  TOffscreenWindows &operator=(const TOffscreenWindows &) = delete;

  TFakeServices services;
  xbase::Environment env;
  xbase::Table phones{env};
  bool phonesOpen = false;

private:
  platform::TModalRunHook previous_;
};

} // namespace qvtest
