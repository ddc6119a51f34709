// "Preferences Wizard": nine pages that edit almost every setting, with Back,
// Next, Finish and a list that jumps to any page; RunPreferences shows it and
// saves QV.INI on Finish.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/modem_setup.h"
#include "app/preferences.h"
#include "faxengine/send_fax.h"
#include "platform/component.h"
#include "serial/com_port.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace app {

class TRadioGroup;

// The wizard's pages, in order.
enum TPreferencesPage {
  ppWizardInformation,
  ppModemAndPort,
  ppSending1,
  ppSending2,
  ppSending3,
  ppReceiving1,
  ppReceiving2,
  ppReceiving3,
  ppAdvanced,
  ppPageCount
};

class TPreferences : public QDialog {
  Q_OBJECT
public:
  explicit TPreferences(QWidget *parent = nullptr);
  ~TPreferences() override;

  QFrame *Panel2; // top: the page's name and the page list
  QLabel *PageLabel;
  QComboBox *PageCombo;
  QStackedWidget *Notebook1;
  QFrame *Panel1; // bottom: the buttons
  QPushButton *Helpbutton;
  QPushButton *ProblemSolverButton; // "Technical Help"
  QPushButton *BackButton;
  QPushButton *Nextbutton;
  QPushButton *Finishbutton;
  QPushButton *Cancelbutton;
  QFileDialog *OpenDialog1; // picks the WAV file

  // Page 0.
  QLabel *FirstTimeLabel; // shown on the wizard's first opening only
  // Page 1.
  TRadioGroup *ComPort;
  QPushButton *FindModemButton;
  QCheckBox *chkSM56;
  TRadioGroup *ToneOrPulse;
  QLineEdit *ResetString;
  QLineEdit *ResetAfterString;
  // Page 2.
  TRadioGroup *FaxClass;
  QPushButton *CheckFaxClassButton;
  QComboBox *TransferRate;
  QLineEdit *ModemInit;
  QPushButton *HelpWithInitbutton;
  // Page 3.
  QLineEdit *Name;
  QLineEdit *FaxNumber;
  QLineEdit *Company;
  QLineEdit *Voicenumber;
  QCheckBox *UseECM;
  QLineEdit *DialPrefix;
  QLineEdit *DialSuffix;
  // Page 4.
  QLineEdit *DialAttempts;
  QLineEdit *RetryWait;
  QCheckBox *RenegotiateBetween;
  QCheckBox *CheckBlindDial;
  QCheckBox *CheckIgnoreBusy;
  // Page 5.
  TRadioGroup *FaxClassReceive;
  QPushButton *CheckRecFaxClassbutton;
  QPushButton *RecClassSameAsSendButton;
  QComboBox *TransferRateReceive;
  QLineEdit *ModemInitReceive;
  QPushButton *RecInitSameAsSendButton;
  QPushButton *HelpWithInitRECButton;
  // Page 6.
  TRadioGroup *AnswerOnRing;
  QCheckBox *ReceiveAtStartup;
  QCheckBox *UseECMReceive;
  // Page 7.
  QLineEdit *WaveFileEdit;
  QPushButton *SelectWavButton;
  QPushButton *PlayWAVbutton;
  QPushButton *NoWAVButton;
  QCheckBox *PrintFaxOnReceipt;
  QComboBox *PrintFaxOnReceiptPrinter;
  QCheckBox *DisableReceivingFaxesNotification;
  // Page 8.
  QCheckBox *ImposeWaitBeforePrinting;
  QCheckBox *UseAltHeaderFont;
  QCheckBox *UseAlternateNameReceive;
  QCheckBox *UseLargerSendBuffer;
  QCheckBox *UseLargerReceiveBuffer;

  // Lent to the port probe and the class check; never opened by the wizard itself.
  serial::TQfxComPort QfxComPort1;
  // The send fax component the class check asks, on QfxComPort1.
  faxengine::TQfxSendFax QfxSendFax1;
  // The class check's query (TFaxClassSet bits 4, 8, 16): QfxSendFax1's
  // QueryFaxClasses.
  TFaxClassQuery QueryFaxClasses;

  // The rows of PrintFaxOnReceiptPrinter: "Default Windows Printer", then the
  // system's printers.
  const std::vector<std::string> &PrinterRows() const { return printerRows_; }
  // Every control that edits a setting, in and out.
  void SetControls(const TPreferenceControls &controls);
  TPreferenceControls Controls() const;

  bool FirstTime() const { return firstTime_; }
  void SetFirstTime(bool firstTime) { firstTime_ = firstTime; }

  void FormCreate();
  void FormActivate();
  void SetButtons();
  void HelpButtonClick();
  void ProblemSolverButtonClick();
  void CancelbuttonClick();
  void BackButtonClick();
  void NextbuttonClick();
  void PageComboClick();
  void FinishbuttonClick();
  void FindModemButtonClick();
  // Both "Check Fax Class" buttons: each checks its own page's group.
  void CheckFaxClassButtonClick(QPushButton *sender);
  void RecClassSameAsSendButtonClick();
  void RecInitSameAsSendButtonClick();
  void HelpWithInitbuttonClick();
  void HelpWithInitRECButtonClick();
  void SelectWavButtonClick();
  void PlayWAVbuttonClick();
  void NoWAVButtonClick();
  void chkSM56Click();

  // Escape is the Cancel button.
  void reject() override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void CreatePanels();
  void CreatePages();
  QWidget *CreateInformationPage();
  QWidget *CreateModemPage();
  QWidget *CreateSending1Page();
  QWidget *CreateSending2Page();
  QWidget *CreateSending3Page();
  QWidget *CreateReceiving1Page();
  QWidget *CreateReceiving2Page();
  QWidget *CreateReceiving3Page();
  QWidget *CreateAdvancedPage();
  void ConnectHandlers();
  void ShowPage(int page);

  bool firstTime_ = false; // FirstRun when the wizard opened
  std::vector<std::string> printerRows_;
};

// Shows the wizard on AppSettings; on Finish copies it back and saves QV.INI.
// True when the settings were saved. Clears FirstRun.
bool RunPreferences();

} // namespace app
