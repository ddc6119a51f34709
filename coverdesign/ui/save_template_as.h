// Asks for a template's file name and description when the designer saves
// under a new name; "Ok " stays disabled until the name is a valid template
// name and there is a description.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace coverdesign {

class TFileListBox;

inline constexpr int kSaveTemplateAsHelpTopic = 50001;

// 1 to 12 characters, ending ".FCS" in any case, before it a letter or an
// underscore followed by letters, digits or underscores. Such a name stays a
// bare name inside the templates' folder.
bool IsTemplateFileName(const QString &name);

class TSaveTemplateAs : public QDialog {
  Q_OBJECT
public:
  explicit TSaveTemplateAs(QWidget *parent = nullptr);

  QLabel *Label1;
  QLineEdit *TemplateName;
  QLabel *InvalidFileName;
  QLabel *Label3;
  TFileListBox *FileListBox1; // the caller sets its folder
  QLabel *Label2;
  QLineEdit *TemplateDescription;
  QWidget *Panel1;
  QPushButton *Helpbutton;
  QPushButton *OKButton;
  QPushButton *Cancelbutton;

  void TemplateNameChange();
  void FileListBox1Click();
  // Closes with 1 only while the name and description are still acceptable.
  void OKButtonClick();
  void CancelbuttonClick();
  void HelpbuttonClick();
  void reject() override;
};

} // namespace coverdesign
