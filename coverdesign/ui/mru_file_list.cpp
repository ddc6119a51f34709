// The most recently used files: the list, its menu entries or submenu, and
// its section in the INI file.
#include "coverdesign/ui/mru_file_list.h"

#include "platform/ini_file.h"

#include <QMenu>

namespace coverdesign {

TMRUMenuItem::TMRUMenuItem(const QString &text, QObject *parent) : QAction(text, parent) {
  // A separator keeps no text: some styles draw it beside the line.
  if (text == "-") {
    // The text "-" makes the entry a separator; RebuildMenu uses this for the line before the file
    // entries.
    setSeparator(true);
    setText(QString());
  }
}

// The submenu that RebuildMenu created for this entry is deleted along with the entry.
TMRUMenuItem::~TMRUMenuItem() { delete ownedMenu_; }

TMRUFileList::TMRUFileList(QObject *owner) : QObject(owner) {}

TMRUFileList::~TMRUFileList() {
  // Without AutoSave, destruction writes nothing.
  if (!AutoSave)
    return;
  try {
    SaveToIni();
  } catch (...) {
    // Nothing can report from here; the list is only a convenience.
  }
}

void TMRUFileList::SetMaximum(std::uint8_t value) {
  // Shrinking drops the oldest entries from the end: five files with a maximum of 3 keep the first
  // three. Growing leaves the list as it is.
  if (value < maximum_) {
    while (Items.size() > value)
      Items.removeLast();
    RebuildMenu();
  }
  maximum_ = value;
}

void TMRUFileList::SetUseSubmenu(bool value) {
  if (value == useSubmenu_)
    return;
  useSubmenu_ = value;
  RebuildMenu();
}

void TMRUFileList::SetSubmenuName(const QString &value) {
  if (value == submenuName_)
    return;
  submenuName_ = value;
  if (useSubmenu_)
    RebuildMenu();
}

void TMRUFileList::SetFileMenu(QAction *value) {
  // The entries are taken out of the old menu first, or they would stay behind there.
  RemoveMenuItems();
  fileMenu_ = value;
  RebuildMenu();
}

void TMRUFileList::AddItem(const QString &fileName) {
  qsizetype at = 0;
  // The search ignores case, so "A.FCS" and "a.fcs" count as the same file.
  while (at < Items.size() && Items[at].compare(fileName, Qt::CaseInsensitive) != 0)
    ++at;
  if (at < Items.size()) {
    // A known file moves to the top and keeps the spelling stored earlier. A new file goes first
    // and the list is cut to maximum_; with a maximum of 0 nothing is kept.
    Items.move(at, 0);
  } else {
    Items.prepend(fileName);
    while (Items.size() > maximum_)
      Items.removeLast();
  }
  RebuildMenu();
}

// If fileMenu_ has its own menu, entries are appended inside it and before stays null. If it is a
// plain action, they go into the first widget that holds it, just before that action. Otherwise
// there is nowhere to put them.
QWidget *TMRUFileList::TargetMenu(QAction *&before) const {
  before = nullptr;
  if (!fileMenu_)
    return nullptr;
  if (QMenu *own = fileMenu_->menu())
    return own;
  for (QObject *holder : fileMenu_->associatedObjects()) {
    if (auto *w = qobject_cast<QWidget *>(holder)) {
      before = fileMenu_;
      return w;
    }
  }
  return nullptr;
}

void TMRUFileList::RemoveMenuItems() {
  QAction *before = nullptr;
  QWidget *menu = TargetMenu(before);
  if (!menu)
    return;
  const QList<QAction *> actions = menu->actions();
  // Only TMRUMenuItem entries, meaning the separator, the submenu and the files, are removed;
  // other actions in the menu stay.
  for (qsizetype i = actions.size() - 1; i >= 0; --i) {
    if (auto *item = qobject_cast<TMRUMenuItem *>(actions[i])) {
      menu->removeAction(item);
      // Later, not now: the entry may be the one whose click is running.
      item->deleteLater();
    }
  }
}

void TMRUFileList::RebuildMenu() {
  if (!fileMenu_)
    return;
  RemoveMenuItems();
  if (Items.isEmpty())
    return;
  QAction *before = nullptr;
  QWidget *menu = TargetMenu(before);
  if (!menu)
    return;
  // The separator comes first. Then either the submenu holding the files, or the files themselves,
  // go at the same insertion point.
  menu->insertAction(before, new TMRUMenuItem("-", menu));
  if (useSubmenu_) {
    auto *sub = new TMRUMenuItem(submenuName_, menu);
    sub->ownedMenu_ = new QMenu(menu);
    sub->setMenu(sub->ownedMenu_.data());
    menu->insertAction(before, sub);
    menu = sub->ownedMenu_;
    // Inside the submenu, the files are appended at its end.
    before = nullptr;
  }
  for (qsizetype i = 0; i < Items.size(); ++i) {
    // Captions are numbered from 1 with an accelerator, such as "&1 report.fcs". The same number
    // goes into EntryNumber, which ItemClick uses to find the file.
    auto *item = new TMRUMenuItem("&" + QString::number(i + 1) + " " + Items[i], menu);
    item->EntryNumber = int(i) + 1;
    // The captured item is parented to its menu, and RemoveMenuItems deletes it only via
    // deleteLater.
    connect(item, &QAction::triggered, this, [this, item] { ItemClick(item); });
    menu->insertAction(before, item);
  }
}

void TMRUFileList::ItemClick(TMRUMenuItem *item) {
  const qsizetype i = item->EntryNumber - 1;
  // Ignores an entry number that is no longer in the list.
  if (i < 0 || i >= Items.size())
    return;
  // The name is copied before any removal, so the handler still receives it.
  const QString fileName = Items[i];
  if (RemoveOnClick) {
    Items.removeAt(i);
    // The clicked item is only scheduled for deletion here, so it is still valid when passed to
    // OnMRUItemClick below.
    RebuildMenu();
  }
  if (OnMRUItemClick)
    OnMRUItemClick(item, fileName);
}

bool TMRUFileList::LoadFromIni() {
  if (AutoSaveName.empty() || AutoSaveKey.empty())
    return false;
  platform::TMemIniFile ini(AutoSaveName);
  QStringList names;
  // The key names are ignored; only the values are kept, in the order ReadSection gives the keys.
  // Items is replaced even by an empty section and is not trimmed to maximum_.
  for (const std::string &key : ini.ReadSection(AutoSaveKey))
    names << QString::fromStdString(ini.ReadString(AutoSaveKey, key, ""));
  Items = names;
  RebuildMenu();
  return true;
}

bool TMRUFileList::SaveToIni() {
  if (AutoSaveName.empty() || AutoSaveKey.empty())
    return false;
  platform::TMemIniFile ini(AutoSaveName);
  // Erasing first removes keys left over from an earlier, longer list; the keys are rewritten as
  // F0, F1 and so on.
  ini.EraseSection(AutoSaveKey);
  for (qsizetype i = 0; i < Items.size(); ++i)
    ini.WriteString(AutoSaveKey, "F" + std::to_string(i), Items[i].toStdString());
  // Writes the in-memory INI contents to the file.
  ini.UpdateFile();
  return true;
}

void TMRUFileList::Loaded() {
  // Loading happens only when the owner calls Loaded, and only with AutoSave set.
  if (AutoSave)
    LoadFromIni();
}

} // namespace coverdesign
