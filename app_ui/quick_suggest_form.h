// The window of the quick configuration analysis: the suggested fixes for
// sending or receiving, one page each.
#pragma once

#include <QDialog>
#include <array>

#include "app/quick_suggest.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace app {

// "Quick Configuration Analysis": one page per common fix for sending or for
// receiving that the current settings call for; Finish applies the ticked
// fixes of the chosen mode to AppSettings (modal result 1), Cancel gives 2
// and Problem Solver 99. The caller saves on 1.
class TQuickSuggest : public QDialog {
  Q_OBJECT
public:
  explicit TQuickSuggest(QWidget *parent = nullptr);

  QStackedWidget *Notebook1;
  QFrame *Panel1;
  QPushButton *BackButton;
  QPushButton *Nextbutton;
  QPushButton *Finishbutton;
  QPushButton *Cancelbutton;

  // Page 0: the mode.
  QRadioButton *UseSend;
  QRadioButton *UseRec;
  // Sending, pages 1 to 8.
  QCheckBox *UseTONE;
  QCheckBox *UseFaxClass1Send;
  QCheckBox *Use9600TransferSend;
  QRadioButton *UseATZ;
  QRadioButton *UseATANDF;
  QRadioButton *RadioButton1;
  std::array<QRadioButton *, kQuickInitStrings> UseInitSend{}; // UseInit1Send .. UseInit6Send
  QRadioButton *UseNoInitSend;
  QCheckBox *UseDisableECMSend;
  QCheckBox *UseDisableBlindSend;
  QCheckBox *UseDisableIgnoreBusySend;
  // Receiving, pages 9 to 13.
  QCheckBox *UseFaxClass1Rec;
  QCheckBox *Use9600TransferRec;
  QRadioButton *UseATZRec;
  QRadioButton *UseATANDFRec;
  QRadioButton *RadioButton4;
  std::array<QRadioButton *, kQuickInitStrings> UseInitRec{}; // UseInit1Rec .. UseInit6Rec
  QRadioButton *UseNoInitRec;
  QCheckBox *UseDisableECMRec;
  // Page 14.
  QLabel *Conclusion;
  QLabel *NoProblems;
  QPushButton *ProblemSolverButton;

  std::array<bool, kQuickSuggestPages> PageApplies{};
  bool AnySendSuggestion = false;
  bool AnyReceiveSuggestion = false;
  bool SendMode = true;

  int Page() const;
  bool AnyChanged() const;

public slots:
  void FormCreate();
  void UseSendClick();
  void NextbuttonClick();
  void BackButtonClick();
  void GoToNextSend();
  void GoToNextRec();
  void GoToPrevSend();
  void GoToPrevRec();
  void SetFinishButton();
  void FinishbuttonClick();
  void CancelbuttonClick();
  void ProblemSolverButtonClick();

private:
  void AnalyseSettings();
  void UpdateButtons();
  void CreatePages();
  TQuickChoices Choices(bool sendMode) const;
  TQuickSuggestAnalysis Analysis() const;
};

} // namespace app
