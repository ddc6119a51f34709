// Saved form placements: restored, kept apart per dots-per-inch setting, maximised
// and off-screen.
#include "app/app_utils.h"
#include "platform/form_placement.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/qt_form_placement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <gtest/gtest.h>

using namespace app;

namespace {

// An empty dialog class whose name forms the stored key "TFaxViewerForm_Placement". Q_OBJECT needs
// the moc include at the end of the file.
class TFaxViewerForm : public QDialog {
  Q_OBJECT
};

class FormPlacementTest : public testing::Test {
protected:
  // Deleting the settings file means no placement carries over from an earlier test.
  void SetUp() override { std::filesystem::remove(GetIniFileName()); }
  QSize Screen() const { return QGuiApplication::primaryScreen()->geometry().size(); }
};

} // namespace

TEST_F(FormPlacementTest, SavedRectangleComesBack) {
  TFaxViewerForm saved;
  saved.setGeometry(40, 50, 300, 200);
  platform::SaveFormPlacement(&saved, 96);
  platform::TStoredPlacement stored = platform::ReadFormPlacement("TFaxViewerForm_Placement", true);
  // The stored edges are left plus width and top plus height: 40+300=340 and 50+200=250.
  EXPECT_EQ(stored.Bounds, (platform::TRect{40, 50, 340, 250})) << "Right and Bottom are edges";
  EXPECT_FALSE(stored.Maximized);

  TFaxViewerForm restored;
  restored.resize(100, 100);
  platform::LoadFormPlacement(&restored, 96);
  EXPECT_EQ(restored.geometry(), QRect(40, 50, 300, 200));
}

TEST_F(FormPlacementTest, APlacementSavedAtNinetySixIsNotFoundAtOneTwenty) {
  TFaxViewerForm saved;
  saved.setGeometry(40, 50, 300, 200);
  platform::SaveFormPlacement(&saved, 96);
  TFaxViewerForm restored;
  restored.resize(300, 200);
  platform::LoadFormPlacement(&restored, 120);
  // On a 1920 by 1080 screen this is (810, 440). The placement stored at 96 is ignored at 120.
  EXPECT_EQ(restored.geometry().topLeft(),
            QPoint((Screen().width() - 300) / 2, (Screen().height() - 200) / 2))
      << "no main form: centred on the screen";
}

TEST_F(FormPlacementTest, StoredMaximizedMaximisesAndOffScreenRectanglesComeBack) {
  platform::WriteFormPlacement("TFaxViewerForm_Placement", {{10, 10, 300, 300}, true});
  TFaxViewerForm maximised;
  platform::LoadFormPlacement(&maximised, 96);
  EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);

  int right = Screen().width() + 100;
  // This rectangle sticks out 100 pixels to the right and 20 above the screen. On loading it is
  // moved to end at the right edge with its top at 1, keeping its 300 by 200 size.
  platform::WriteFormPlacement("TFaxViewerForm_Placement", {{right - 300, -20, right, 180}, false});
  TFaxViewerForm offScreen;
  platform::LoadFormPlacement(&offScreen, 96);
  EXPECT_EQ(offScreen.geometry(), QRect(Screen().width() - 300, 1, 300, 200));
}

#include "qt_form_placement_test.moc"
