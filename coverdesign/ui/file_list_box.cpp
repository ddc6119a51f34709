// Filling the file list from a folder and a mask, and the chosen name.
#include "coverdesign/ui/file_list_box.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>

namespace coverdesign {

TFileListBox::TFileListBox(const QString &mask, QWidget *parent)
    : QListWidget(parent), mask_(mask) {
  // With single selection, FileName has only one item to report.
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFileListBox::SetDirectory(const QString &directory) {
  directory_ = directory;
  clear();
  // The wildcard mask is matched without regard to case: a mask such as "*.fcs" also takes
  // "COVER.FCS".
  const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(mask_),
                                 QRegularExpression::CaseInsensitiveOption);
  QStringList names;
  const QDir dir(directory);
  // Only files are listed, so subfolders never appear, and a missing folder yields an empty list.
  for (const QString &name : dir.entryList(QDir::Files))
    if (match.match(name).hasMatch())
      names << name;
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names that differ only in case fall back to case-sensitive order, so "A.fcs" comes before
    // "a.fcs" every time.
    return c != 0 ? c < 0 : a < b;
  });
  addItems(names);
}

QString TFileListBox::FileName() const {
  const QListWidgetItem *item = currentItem();
  // A current item that is not selected counts as no choice.
  if (!item || !item->isSelected())
    return {};
  return QDir(directory_).filePath(item->text());
}

} // namespace coverdesign
