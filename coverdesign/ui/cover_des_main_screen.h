// The cover sheet template designer: tool bar, the scrolling design surface,
// the File menu with the recent templates, and the button bar. It creates,
// opens, saves, previews and deletes the templates in Covers/.
#pragma once

#include "coverdesign/cover_objects.h"
#include "coverdesign/ui/designer_services.h"

#include <QDialog>
#include <memory>
#include <string>

class QAction;
class QButtonGroup;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace coverdesign {

class TAssistantQuib;
class TDesignSurfaceWidget;
class TMRUFileList;

class TCoverDesMainScreen : public QDialog {
  Q_OBJECT
public:
  explicit TCoverDesMainScreen(QWidget *parent = nullptr,
                               DesignerServices services = DefaultDesignerServices());
  ~TCoverDesMainScreen() override;

  // Tool bar.
  QFrame *Panel2;
  QToolButton *Pointerbutton;
  QToolButton *DrawLabelButton;
  QToolButton *DrawSymbolButton;
  QToolButton *DrawRectanglebutton;
  QToolButton *DrawEllipseButton;
  QToolButton *DrawRoundrectbutton;
  QToolButton *DrawLinebutton;
  QToolButton *FieldBoxButton;
  QToolButton *DrawMessageButton;
  QToolButton *DrawImportanceButton;
  QButtonGroup *ToolGroup; // the ten tools: at most one down
  QWidget *ZoomSpinner;
  QToolButton *ZoomUpButton;   // the spinner's up arrow
  QToolButton *ZoomDownButton; // the spinner's down arrow
  QLabel *ZoomCaption;
  QToolButton *ShowGrid;
  QToolButton *SnapToGrid;
  // Page.
  QScrollArea *ScrollBox1;
  TDesignSurfaceWidget *LabelPanel;
  // Button bar.
  QFrame *Panel1;
  QPushButton *Helpbutton;
  QPushButton *SaveButton;
  QPushButton *CancelButton;
  QPushButton *Assistbutton;
  QPushButton *CloseButton;
  // Menu.
  QMenuBar *MainMenu1;
  QMenu *FileMenuList; // the menu "&File" shows
  QAction *FileMenu;   // "&File"
  QAction *New1;
  QAction *Open1;
  QAction *Delete1;
  QAction *mnuSave;
  QAction *mnuSaveAs;
  QAction *CreateBMPfromFaxCoverSheet1; // "Preview Saved Templates"
  QAction *mnuDefaultFont;
  QAction *Exit1;

  TAssistantQuib *AssistantQuib1;
  TMRUFileList *RecentFiles;

  bool Busy = true;
  bool ChangesMade = false;
  std::string CurrentFile; // full path of the open .FCS; empty for a new design
  std::string Description;
  // Opened once the first activation is done (qvcover design FILE).
  std::string StartFile;

  TFaxCoverPanel &Surface();

  // Tools.
  void PointerButtonClick();
  void DrawLabelButtonClick();
  void DrawSymbolbuttonClick();
  void DrawRectangleButtonClick();
  void DrawEllipsebuttonClick();
  void DrawRoundRectButtonClick();
  void DrawLinebuttonClick();
  void DrawMessageButtonClick();
  void DrawImportanceButtonClick();
  void FieldBoxButtonClick();
  void LabelPanelDroppedObjectEvent();
  void ShowGridClick();
  void SnapToGridClick();
  void LabelPanelChangeEvent();
  void ZoomSpinnerUpClick();
  void ZoomSpinnerDownClick();

  // Window.
  void FormCreate();
  void FormActivate();
  void FormClose();

  // Commands.
  void New1Click();
  void Open1Click();
  void Delete1Click();
  // False when nothing was saved (no file, or the save failed).
  bool mnuSaveClick();
  // False when the dialog was cancelled or the save failed.
  bool mnuSaveAsClick();
  void SaveButtonClick();
  void CreateBMPfromFaxCoverSheet1Click();
  void mnuDefaultFontClick();
  void CancelButtonClick();
  void CloseButtonClick();
  void Exit1Click();
  void HelpbuttonClick();
  void AssistbuttonClick();
  void OpenRecentFile(QObject *sender, const std::string &fileName);

  void OpenLabelFile(const std::string &fileName);
  // Writes the four files; throws on failure, leaving the old files.
  void SaveLabelFile(const std::string &fileName, const std::string &description);
  void SetChangesMade(bool value);
  void SetButtons();
  // Offers to save unsaved changes; false when the caller must not go on
  // (the save was cancelled or failed).
  bool CheckSaveNeeded();
  void LoadPreferences();
  void SavePreferences();
  void SetDefaultFontCaption();
  static std::string GetDescript(const std::string &fileName);

  // The window's view of every key before the focused control's: true when
  // the key is used up.
  bool FormKeyDown(const QKeyEvent &key);
  bool FormKeyUp(const QKeyEvent &key);

  // Zoom by steps of 10 % within 50 to 150 %.
  void StepZoom(int delta);

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Escape and the window's reject never close the designer by themselves.
  void reject() override {}

private:
  void CreateToolBar();
  void CreatePage();
  void CreateButtonBar();
  void CreateMenu();
  void CreateAssistant();
  void SelectTool(TLPanelState state);
  void FitPage();
  // Lets pending events run, as the long steps do.
  void LetMessagesRun();
  std::string CoversDir() const;

  DesignerServices services_;
  TFontChooser previousChooser_;
  QWidget *pageHolder_ = nullptr; // the silver area the page sits on
  bool activationQueued_ = false;
  bool closeApproved_ = false;
};

} // namespace coverdesign
