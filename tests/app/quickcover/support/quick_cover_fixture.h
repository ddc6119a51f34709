// Shared set-up of the quick cover-sheet tests: a clean program folder, the
// recording help and message services, the modal hook answering through
// answer_, a fake clock on a fixed date, and templates written by the
// renderer's own writer.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/settings.h"
#include "coverdesign/cover_template.h"
#include "coverdesign/qt/cover_sheet.h"
#include "platform/date_time.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/app/support/fake_services.h"
#include "tests/app/support/program_fixture.h"
#include "tests/common/file_io.h"

namespace quicktest {

// 25 December 2026, 14:05:09 UTC.
inline std::chrono::system_clock::time_point Christmas() {
  return std::chrono::system_clock::from_time_t(1798207509);
}

// A template whose page shows which template it is and every value: a label
// with caption, the nine fields, the importance flags and the message box.
inline std::vector<coverdesign::TCoverTemplateRecord> TemplateRecords(const std::string &caption) {
  using namespace coverdesign;
  auto object = [](int kind, int left, int top, int width, int height) {
    TCoverTemplateRecord r;
    r.Kind = kind;
    r.Left = left;
    r.Top = top;
    r.Width = width;
    r.Height = height;
    r.FontName = "Arial";
    r.FontSize = 12;
    return r;
  };
  std::vector<TCoverTemplateRecord> records;
  TCoverTemplateRecord label = object(cokLabel, 20, 20, 500, 30);
  label.Caption = caption;
  label.FontSize = 20;
  records.push_back(label);
  for (int f = 0; f < kCoverFieldCount; ++f) {
    TCoverTemplateRecord field = object(cokField, 20, 70 + 22 * f, 600, 20);
    field.P6 = f;
    records.push_back(field);
  }
  records.push_back(object(cokImportance, 20, 290, 700, 20));
  records.push_back(object(cokMessage, 20, 330, 700, 400));
  return records;
}

class QuickCoverTest : public testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    appDir_ = qvtest::FreshProgramFolder();
    app::CreateFaxDirs();
    covers_ = appDir_ + "Covers/";
    // Each test writes the templates it lists.
    for (const auto &e : std::filesystem::directory_iterator(covers_))
      std::filesystem::remove(e.path());
    send_ = appDir_ + "SEND/";
    previousFormats_ = platform::SetDateTimeFormats(platform::TDateTimeFormats{});
    ticks_.SetWallNow(Christmas());
    previousTicks_ = platform::SetTickSource(&ticks_);
    previousHook_ = platform::SetModalRunHook([this](QDialog &d) {
      dialogs_.push_back(d.objectName().toStdString());
      if (!answer_) {
        ADD_FAILURE() << "unexpected dialog " << d.objectName().toStdString();
        return 2;
      }
      return answer_(d);
    });
  }

  void TearDown() override {
    platform::SetModalRunHook(previousHook_);
    platform::SetTickSource(previousTicks_);
    platform::SetDateTimeFormats(previousFormats_);
  }

  // Writes Covers/<base>.FCT (and, when asked, the preview picture and a
  // description) and gives the template's path.
  std::string WriteTemplate(const std::string &base, const std::string &caption,
                            bool picture = false, const std::string &description = "") {
    const std::string fct = covers_ + base + ".FCT";
    coverdesign::WriteCoverTemplate(TemplateRecords(caption), fct);
    if (picture)
      coverdesign::MakeCoverPreview(fct);
    if (!description.empty())
      qvtest::WriteFile(covers_ + base + ".DES", description + "\r\n");
    return fct;
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const platform::TMessageRecord &r : fakes_.messages.Boxes())
      texts.push_back(r.Text);
    return texts;
  }

  std::string appDir_, covers_, send_;
  platform::TFakeTickSource ticks_;
  platform::TTickSource *previousTicks_ = nullptr;
  platform::TDateTimeFormats previousFormats_;
  qvtest::TFakeServices fakes_;
  std::function<int(QDialog &)> answer_;
  std::vector<std::string> dialogs_;
  platform::TModalRunHook previousHook_;
};

} // namespace quicktest
