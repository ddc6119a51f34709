// "Rebuild Indexes": packs the outgoing, received and phone book tables and
// builds their indexes anew as soon as it is shown, then closes itself.
#pragma once

#include <QDialog>

#include "xbase/table.h"

class QLabel;
class QProgressBar;

namespace app {

class TRebuildInd : public QDialog {
  Q_OBJECT
public:
  // The main window's tables; the phone book is opened and closed here.
  TRebuildInd(xbase::Table &faxTable, xbase::Table &recTable, xbase::Table &phoneTable,
              QWidget *parent = nullptr);

  QProgressBar *Gauge1;
  QLabel *WhatAmIDoing; // the current step

  // The rebuild itself: runs once, on the first activation. An engine failure
  // goes to the default error display and the window closes all the same.
  void FormActivate();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void SetGauge(int pct);
  void SetStep(const std::string &text);

  xbase::Table &FaxTable;
  xbase::Table &RecTable;
  xbase::Table &PhoneTable;
  bool firstActivation_ = true;
};

} // namespace app
