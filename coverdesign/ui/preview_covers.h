// The template chooser: the templates of a folder with the preview picture and
// description of the one selected. The designer opens templates with it and
// browses them; the quick cover-sheet dialog lists its render files with it.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;

namespace coverdesign {

class TFileListBox;

inline constexpr int kPreviewOpenHelpTopic = 50002;
inline constexpr int kPreviewBrowseHelpTopic = 50003;

class TPreviewCovers : public QDialog {
  Q_OBJECT
public:
  // mask: the files listed ("*.FCS" for design files).
  explicit TPreviewCovers(QWidget *parent = nullptr, const QString &mask = "*.FCS");

  // The caller's set-up for browsing: caption "Preview Fax Cover Templates",
  // no "Cancel", "Ok" in its place.
  void SetBrowsing();

  // Before showing: the template to preselect (a name or a full path); after a
  // selection, the selected file's name.
  QString CurrentName;

  QWidget *Panel1;
  QLabel *Label1;
  TFileListBox *FileListBox1; // the caller sets its folder; FileName() is the choice
  QWidget *Panel3;
  QLabel *Label2;
  QScrollArea *ScrollBox1;
  QLabel *Image1;
  QLabel *DescriptionPanel;
  QWidget *Panel2;
  QPushButton *Helpbutton;
  QPushButton *OKButton;
  QPushButton *Cancelbutton;

  void FormShow();
  void FileListBox1Change();
  void OKButtonClick();
  void CancelbuttonClick();
  void HelpbuttonClick();

  // Saves the window placement on every way out.
  void done(int result) override;
  // Escape and the window's close button: Cancel.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;
};

} // namespace coverdesign
