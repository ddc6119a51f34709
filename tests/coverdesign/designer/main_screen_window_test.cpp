// The fax program's main window opens the designer modally from its menu, and
// not at all in receive mode.
#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using coverdesign::TCoverDesMainScreen;

class MainWindowCommand : public qvtest::DesignerTest {
protected:
  // Resets the global settings and the loaded flag so each test starts with defaults.
  void SetUp() override {
    DesignerTest::SetUp();
    app::AppSettings = app::TAppSettings{};
    app::SettingsLoaded = false;
    screen_ = std::make_unique<app::TMainScreen>();
    // The unique_ptr owns the window, so Qt must not delete it on close.
    screen_->setAttribute(Qt::WA_DeleteOnClose, false);
    // A test timer finds the designer while it runs modally and closes it.
    connect_ = QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto *designer = qobject_cast<TCoverDesMainScreen *>(QApplication::activeModalWidget());
      if (!designer || designer->Busy)
        return;
      seen_ = designer;
      modal_ = designer->isModal();
      designer->CloseButton->click();
    });
    // trigger() below only returns once the designer's modal loop has ended, so this timer is what
    // gets it closed.
    timer_.start(10);
  }
  void TearDown() override {
    // The timer is stopped before the window is destroyed, so its callback cannot run during
    // tear-down.
    timer_.stop();
    screen_.reset();
    DesignerTest::TearDown();
  }

  std::unique_ptr<app::TMainScreen> screen_;
  QTimer timer_;
  QMetaObject::Connection connect_;
  // A QPointer becomes null when its object is deleted, which is how the first test tells that the
  // designer was freed.
  QPointer<TCoverDesMainScreen> seen_;
  bool modal_ = false;
};

TEST_F(MainWindowCommand, OpensTheDesignerModallyAndFreesIt) {
  screen_->CovreSheetTemplateEditor1->trigger();
  EXPECT_TRUE(modal_);
  EXPECT_TRUE(seen_.isNull()) << "the designer is freed once closed";
  EXPECT_TRUE(screen_->findChildren<TCoverDesMainScreen *>().isEmpty());
  EXPECT_TRUE(messages.Records.empty());
}

TEST_F(MainWindowCommand, ReceiveModeOnlyRefuses) {
  screen_->ReceiveModeOn = true;
  screen_->CovreSheetTemplateEditor1->trigger();
  // Waiting 50 ms lets the timer fire several times; modal_ stays false because no designer is
  // ever opened.
  QTest::qWait(50);
  EXPECT_FALSE(modal_);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  // rfind with position 0 returning 0 tests whether the text starts with this sentence.
  EXPECT_EQ(messages.Boxes()[0].Text.rfind("You are in Fax Receive mode.", 0), 0u);
}

} // namespace
