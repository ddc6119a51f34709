// A list of the files of one folder that match a mask, the match and the order
// both without regard to letter case: older folders spell names several ways.
#pragma once

#include <QListWidget>
#include <QString>

namespace coverdesign {

class TFileListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TFileListBox(const QString &mask, QWidget *parent = nullptr);

  QString Mask() const { return mask_; }
  QString Directory() const { return directory_; }
  // Lists the folder's matching files; a missing folder lists nothing.
  void SetDirectory(const QString &directory);
  // Full path of the selected file; empty when nothing is selected.
  QString FileName() const;

private:
  QString mask_;
  QString directory_;
};

} // namespace coverdesign
