// The most recently used files: menu entries, the maximum, clicks, a menu
// without items, and the INI section.
#include "app/app_utils.h"
#include "coverdesign/ui/mru_file_list.h"
#include "platform/ini_file.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QMenu>
#include <QMenuBar>
#include <filesystem>

using namespace coverdesign;

namespace {

// A "&File" menu with two entries of its own, as the designer has.
class MruTest : public qvtest::DesignerTest {
protected:
  // The File menu has New and Exit of its own. AutoSave is off so the fixture's list writes no INI
  // when it is destroyed. Passing the menu's own action puts the entries at the end of the menu.
  MruTest() {
    file_ = bar_.addMenu("&File");
    file_->addAction("&New");
    exit_ = file_->addAction("E&xit");
    list_.AutoSave = false;
    list_.AutoSaveName = app::GetIniFileName();
    list_.AutoSaveKey = "CDMRU";
    list_.SetFileMenu(file_->menuAction());
  }

  // Separators are shown as "-" so that expected lists can show where they fall.
  static QStringList Texts(const QWidget *menu) {
    QStringList texts;
    for (QAction *a : menu->actions())
      texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
  }
  void Add(std::initializer_list<const char *> names) {
    for (const char *n : names)
      list_.AddItem(n);
  }

  QMenuBar bar_;
  QMenu *file_;
  QAction *exit_;
  TMRUFileList list_;
};

TEST_F(MruTest, EntriesFollowTheMenuNumberedMostRecentFirst) {
  EXPECT_EQ(Texts(file_), QStringList({"&New", "E&xit"})) << "an empty list adds no separator";
  Add({"a", "b", "c"});
  // Entries are numbered "&1", "&2" and so on, most recent first, after a single separator.
  EXPECT_EQ(Texts(file_), QStringList({"&New", "E&xit", "-", "&1 c", "&2 b", "&3 a"}));
  // The third, in another letter case, moves to the top and is not duplicated.
  list_.AddItem("A");
  EXPECT_EQ(Texts(file_), QStringList({"&New", "E&xit", "-", "&1 a", "&2 c", "&3 b"}));
  // "A" matches "a" regardless of case and moves it to the top, and the stored spelling stays "a".
  EXPECT_EQ(list_.Items, QStringList({"a", "c", "b"}));
  const auto *third = qobject_cast<TMRUMenuItem *>(file_->actions().back());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->EntryNumber, 3);
}

TEST_F(MruTest, MaximumLimitsTheList) {
  Add({"1", "2", "3", "4", "5", "6"});
  // With the default limit, adding a sixth drops "1", the oldest.
  EXPECT_EQ(list_.Items, QStringList({"6", "5", "4", "3", "2"})) << "the sixth drops the oldest";
  // Lowering the limit trims the oldest entries from the end and rebuilds the menu.
  list_.SetMaximum(3);
  EXPECT_EQ(list_.Items, QStringList({"6", "5", "4"}));
  EXPECT_EQ(Texts(file_).mid(2), QStringList({"-", "&1 6", "&2 5", "&3 4"}));
  list_.SetMaximum(5);
  list_.AddItem("7");
  EXPECT_EQ(list_.Items.size(), 4) << "raising the limit drops nothing and keeps room";
}

TEST_F(MruTest, ClickedEntryIsGoneBeforeTheCallbackRuns) {
  Add({"a", "b", "c"});
  QStringList menuDuringCallback;
  QString chosen;
  QObject *sender = nullptr;
  list_.OnMRUItemClick = [&](QObject *s, const QString &name) {
    menuDuringCallback = Texts(file_);
    chosen = name;
    sender = s;
  };
  // Index 4 is "&2 b": after New, Exit, the separator and "&1 c".
  QAction *second = file_->actions()[4];
  second->trigger();
  EXPECT_EQ(chosen, "b");
  EXPECT_EQ(sender, second);
  // The clicked entry is removed and the menu rebuilt before OnMRUItemClick runs; the sender
  // passed to it is the clicked action.
  EXPECT_EQ(menuDuringCallback, QStringList({"&New", "E&xit", "-", "&1 c", "&2 a"}));

  // With RemoveOnClick off, a click leaves the list as it is.
  list_.RemoveOnClick = false;
  file_->actions()[3]->trigger();
  EXPECT_EQ(chosen, "c");
  EXPECT_EQ(list_.Items, QStringList({"c", "a"}));
}

TEST_F(MruTest, AFileMenuWithoutItemsGetsTheEntriesAboveIt) {
  // Given a plain item instead of a menu, the entries go into its menu just above it, after a
  // separator of their own.
  list_.SetFileMenu(exit_);
  Add({"a", "b"});
  EXPECT_EQ(Texts(file_), QStringList({"&New", "-", "&1 b", "&2 a", "E&xit"}));
  // With the submenu on, the entries move into a submenu titled by SetSubmenuName, in the same
  // place.
  list_.SetUseSubmenu(true);
  list_.SetSubmenuName("Recent");
  ASSERT_EQ(Texts(file_), QStringList({"&New", "-", "Recent", "E&xit"}));
  EXPECT_EQ(Texts(file_->actions()[2]->menu()), QStringList({"&1 b", "&2 a"}));
  list_.SetFileMenu(nullptr);
  EXPECT_EQ(Texts(file_), QStringList({"&New", "E&xit"})) << "the old menu is cleaned up";
}

TEST_F(MruTest, IniSectionLoadsInFileOrderAndSavesAsF0F1) {
  const std::string ini = app::GetIniFileName();
  // Keys are written out of order, and other sections surround [CDMRU].
  WriteFile(ini, "[User]\nName=x\n[CDMRU]\nF1=/t/b.FCS\nF0=/t/a.FCS\n[Other]\nK=1\n");
  ASSERT_TRUE(list_.LoadFromIni());
  // Loading follows the order of the keys in the file, F1 before F0, not their numbers.
  EXPECT_EQ(list_.Items, QStringList({"/t/b.FCS", "/t/a.FCS"}));
  EXPECT_EQ(Texts(file_).mid(2), QStringList({"-", "&1 /t/b.FCS", "&2 /t/a.FCS"}));

  list_.AddItem("/t/c.FCS");
  ASSERT_TRUE(list_.SaveToIni());
  const std::string text = ReadFile(ini);
  EXPECT_NE(text.find("[User]\nName=x\n"), std::string::npos);
  // Saving renumbers from F0, most recent first, and leaves the other sections in place.
  EXPECT_NE(text.find("[CDMRU]\nF0=/t/c.FCS\nF1=/t/b.FCS\nF2=/t/a.FCS\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[Other]\nK=1\n"), std::string::npos);

  TMRUFileList fresh;
  fresh.AutoSaveName = ini;
  fresh.AutoSaveKey = "CDMRU";
  // AutoSave is on by default, so Loaded reads the section. It is then switched off so this list
  // writes nothing when destroyed.
  fresh.Loaded();
  EXPECT_EQ(fresh.Items, list_.Items) << "AutoSave loads at the end of setting up";
  fresh.AutoSave = false;
}

TEST_F(MruTest, IniCallsNeedAFileAndASection) {
  list_.AddItem("a");
  // An empty section key makes both calls fail; the list keeps its items and no INI file is
  // created.
  list_.AutoSaveKey = "";
  EXPECT_FALSE(list_.SaveToIni());
  EXPECT_FALSE(list_.LoadFromIni());
  EXPECT_EQ(list_.Items, QStringList({"a"}));
  EXPECT_FALSE(std::filesystem::exists(app::GetIniFileName()));
}

TEST_F(MruTest, AutoSaveWritesAtDestruction) {
  {
    TMRUFileList saving;
    saving.AutoSaveName = app::GetIniFileName();
    saving.AutoSaveKey = "CDMRU";
    saving.AddItem("/t/a.FCS");
  }
  platform::TMemIniFile ini(app::GetIniFileName());
  EXPECT_EQ(ini.ReadString("CDMRU", "F0", ""), "/t/a.FCS");
}

} // namespace
