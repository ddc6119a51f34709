// "Configuration Information": the support report, to read, copy or save.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/config_report.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace app {

// The report's view of this Linux machine and its desktop.
class TQtSystemInfo : public TSystemInfo {
public:
  std::string TodayLongDate() override;
  std::string BuildDateText() override;
  std::optional<bool> ScreenSaverActive() override;
  std::optional<std::string> WindowsVersion() override;
  std::optional<std::string> ProcessorInfo() override;
  std::optional<TScreenInfo> Screen() override;
  std::optional<TMemoryStatus> Memory() override;
  std::optional<TLocaleInfo> Locale() override;
  std::string ThousandsSeparator() override;
  std::optional<std::vector<TModemPort>> ModemPorts() override;
  std::optional<std::vector<TTopWindow>> TopWindows() override;
};

class TConfigurationInfo : public QDialog {
  Q_OBJECT
public:
  explicit TConfigurationInfo(QWidget *parent = nullptr);

  QLabel *Label1;
  QPlainTextEdit *Memo1;
  QFrame *CopyPastePanel;
  QPlainTextEdit *CopyPasteMemo;
  QPushButton *Button2; // "OK"
  QPushButton *Button1; // "Copy to Clipboard"
  QPushButton *Button3; // "Save As..."

  // Runs on Linux, so never the Windows 95 family's parts.
  bool IsNT = true;

  void SetReport(const std::vector<std::string> &lines);
  const std::vector<std::string> &Report() const { return lines_; }

  void FormActivate();
  void Button1Click();
  void Button2Click();
  void Button3Click();

protected:
  void showEvent(QShowEvent *event) override;

private:
  std::vector<std::string> lines_;
  bool firstActivation_ = true;
};

} // namespace app
