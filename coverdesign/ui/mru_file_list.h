// The most recently used files: numbered entries in a menu, most recent
// first, kept in a section of an INI file as F0, F1, ...
#pragma once

#include <QAction>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

class QMenu;

namespace coverdesign {

// An entry the list put into a menu, so it can find and remove its own again.
class TMRUMenuItem : public QAction {
  Q_OBJECT
public:
  TMRUMenuItem(const QString &text, QObject *parent);
  ~TMRUMenuItem() override;

  int EntryNumber = 0; // 1-based number of the entry; 0 for the separator and the submenu

private:
  friend class TMRUFileList;
  QPointer<QMenu> ownedMenu_; // the submenu this item carries
};

class TMRUFileList : public QObject {
  Q_OBJECT
public:
  explicit TMRUFileList(QObject *owner = nullptr);
  // With AutoSave the list is written back; errors there are dropped.
  ~TMRUFileList() override;

  std::uint8_t Maximum() const { return maximum_; }
  // A smaller value drops the entries beyond it; a larger one only raises the limit.
  void SetMaximum(std::uint8_t value);
  bool UseSubmenu() const { return useSubmenu_; }
  void SetUseSubmenu(bool value);
  QString SubmenuName() const { return submenuName_; }
  void SetSubmenuName(const QString &value);
  // With a menu of its own the entries go at the end of that menu, otherwise
  // just before the action in the menu that holds it. Not owned.
  QAction *FileMenu() const { return fileMenu_; }
  void SetFileMenu(QAction *value);

  bool RemoveOnClick = true;                               // a clicked entry leaves the list
  QStringList Items;                                       // file names, most recent first
  bool AutoSave = true;                                    // Loaded() loads, the destructor saves
  std::string AutoSaveName = "\\Software\\My Application"; // INI file
  std::string AutoSaveKey = "MRU Items";                   // INI section
  // An entry was chosen: the entry's action and its file name.
  std::function<void(QObject *sender, const QString &fileName)> OnMRUItemClick;

  // Puts fileName at the top (moving it there when the list has it in any case).
  void AddItem(const QString &fileName);
  virtual void RebuildMenu();
  void RemoveMenuItems();
  void ItemClick(TMRUMenuItem *item);
  // The section's values in file order become the list. False (and nothing
  // read) without a file name or section. Throws EIniFileException.
  bool LoadFromIni();
  // Rewrites the section as F0, F1, ... in one write. False without a file
  // name or section. Throws EIniFileException and leaves the file as it was.
  bool SaveToIni();
  // The end of setting up: with AutoSave the list is loaded.
  void Loaded();

private:
  // The menu that takes the entries and the action they go before (nullptr: at the end).
  QWidget *TargetMenu(QAction *&before) const;

  std::uint8_t maximum_ = 5;
  bool useSubmenu_ = false;
  QString submenuName_ = "Reopen";
  QPointer<QAction> fileMenu_;
};

} // namespace coverdesign
