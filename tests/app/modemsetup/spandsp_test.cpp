// The modem set-up dialogs against SpanDSP's T.31 soft modem on a
// pseudo-terminal, in real time: the probe finds it and the class check, asking
// through a send fax component, recommends Class 1.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/modem_setup.h"
#include "app_ui/check_fax_class_form.h"
#include "app_ui/find_modem_form.h"
#include "faxengine/send_fax.h"
#include "serial/com_port.h"
#include "serial/port_resolver.h"
#include "tests/app/support/fake_services.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/spandsp/running_bridge.h"

namespace {

template <class Form> void ShowUntilDone(Form &form) {
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.OkButton->isHidden(); }, 60000));
  form.hide();
}

TEST(ModemSetupSoftModem, TheProbeFindsItAndTheClassCheckRecommendsClass1) {
  qvtest::TFakeServices fakes;
  // Every other port leads nowhere, whatever devices this machine has.
  std::vector<std::string> links;
  for (int n : {1, 3, 4, 5, 6}) {
    links.push_back(serial::PortFolder() + "COM" + std::to_string(n));
    std::filesystem::remove(links.back());
    std::filesystem::create_symlink(qvtest::ScratchDir() + "no-such-device", links.back());
  }
  faxtest::TRunningBridge bridge;
  std::string error;
  ASSERT_TRUE(bridge.Start(2, faxtest::kV27ter | faxtest::kV29 | faxtest::kV17, 60, error))
      << error;

  serial::TQfxComPort port;
  port.SetPromptForPort(false);
  faxengine::TQfxSendFax fax;
  fax.SetComPort(&port);
  app::ConfigureSetupPort(port);

  app::TFindModemForm find;
  find.Port = &port;
  ShowUntilDone(find);
  EXPECT_EQ(find.FoundPort, 2);
  EXPECT_FALSE(port.Open());

  app::TCheckFaxClassForm check;
  check.Port = &port;
  check.Fax = [&] { return fax.QueryFaxClasses(); };
  check.ComNumber = find.FoundPort;
  ShowUntilDone(check);
  EXPECT_EQ(check.RecommendedClass, 0);
  EXPECT_EQ(check.RecommendedClassName, "Class 1");
  EXPECT_EQ(check.Label1->text().toStdString(), "Class 1   : Supported (recommended)");
  EXPECT_EQ(check.Label3->text().toStdString(), "Class 2.0 : Not Supported");
  EXPECT_FALSE(port.Open());
  for (const auto &link : links)
    std::filesystem::remove(link);
}

} // namespace
