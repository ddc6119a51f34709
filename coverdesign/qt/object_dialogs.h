// The two small dialogs cover objects open: the text of a label, and the
// character and font of a symbol. Both carry context help: "What's this?" on
// their controls, a click-for-help button and a Help button with its topic.
#pragma once

#include "coverdesign/design_object.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace coverdesign {

inline constexpr int kLabelTextHelpTopic = 40004;
inline constexpr int kSymbolHelpTopic = 40005;
inline constexpr const char *kHelpLinkText = "Click here or press F1 for more...";

// Shared parts: the help texts, the "What's this?" menu and the buttons.
class TContextHelpDialog : public QDialog {
public:
  TContextHelpDialog(QWidget *parent, int helpTopic);
  QPushButton *OKButton = nullptr;
  QPushButton *Cancelbutton = nullptr;
  QPushButton *Helpbutton = nullptr;
  QPushButton *MouseHelpButton = nullptr;
  int HelpTopic() const { return helpTopic_; }
  // Shows the help text of w as the "What's this?" entry does.
  void WhatsthisClick(QWidget *w);
  void HelpbuttonClick();
  void MouseHelpButtonClick();

protected:
  // The bottom panel with the four buttons.
  QWidget *MakeButtonPanel();
  void SetHelp(QWidget *w, const char *text, bool withMenu = true);
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *e) override;

private:
  int helpTopic_;
};

class TGetLabelText : public TContextHelpDialog {
public:
  explicit TGetLabelText(QWidget *parent = nullptr);
  QLabel *Label1 = nullptr;
  QLineEdit *LabelText = nullptr;
  QWidget *Panel1 = nullptr;
};

class TGetSymbol : public TContextHelpDialog {
public:
  explicit TGetSymbol(QWidget *parent = nullptr);
  QWidget *TopPanel = nullptr;
  QLabel *Label1 = nullptr;
  QPushButton *Fontbutton = nullptr;
  QListWidget *SymbolList = nullptr;
  QWidget *Panel1 = nullptr;

  // The font the symbol gets (the hidden sample character's).
  TObjectFont SelectedChar;
  // The list's font: name, colour and style follow the sample, its size stays.
  TObjectFont ListFont;
  void SetListFont(const TObjectFont &font);
  void SetSymbolListcolumns();
  void UpdateFontbutton();
  void FontbuttonClick();
  int Columns() const { return columns_; }

protected:
  void showEvent(QShowEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;

private:
  void LayOutList();
  int columns_ = 8;
};

} // namespace coverdesign
