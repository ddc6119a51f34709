// Shared set-up of the designer's offscreen tests: a clean program folder, the
// scripted message service and a recording help service.
#pragma once

#include "platform/desktop_services.h"
#include "platform/message_service.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace qvtest {

class DesignerTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The program folder's Covers/, created.
  static std::string CoversDir();
  static void WriteFile(const std::string &path, const std::string &bytes);
  static std::string ReadFile(const std::string &path);
  // A small template's .FCS, .DES (unless description is null) and .bmp (unless picture is null).
  static void MakeTemplate(const std::string &dir, const std::string &base, const char *description,
                           const QImage *picture);

  platform::TScriptedMessageService messages;
  platform::TRecordingHelpService help;

private:
  std::unique_ptr<platform::TMessageServiceScope> scope_;
};

} // namespace qvtest
