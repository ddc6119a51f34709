// The "Rebuild Indexes" window: the rebuild run once it is shown, with its step
// and gauge.
#include "app_ui/rebuild_index_form.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "app/fax_tables.h"
#include "app/index_rebuild.h"
#include "platform/message_service.h"

namespace app {

// Only lays out the gauge and the hidden step label; the tables are held by reference, so they
// must outlive the dialog, and no rebuild starts until the window is shown.
TRebuildInd::TRebuildInd(xbase::Table &faxTable, xbase::Table &recTable, xbase::Table &phoneTable,
                         QWidget *parent)
    : QDialog(parent), FaxTable(faxTable), RecTable(recTable), PhoneTable(phoneTable) {
  setObjectName("TRebuildInd");
  setWindowTitle("Rebuild Indexes");
  // Dialog border, no border icons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(QFont("Arial", 8));
  setFixedSize(288, 141);

  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setOrientation(Qt::Horizontal);
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setGeometry(15, 16, 258, 43);

  WhatAmIDoing = new QLabel(this);
  WhatAmIDoing->setObjectName("WhatAmIDoing");
  WhatAmIDoing->setGeometry(15, 76, 258, 40);
  WhatAmIDoing->setWordWrap(true);
  WhatAmIDoing->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  WhatAmIDoing->hide();
}

// Queues FormActivate rather than calling it, so the rebuild begins after the show has been
// handled and the window can paint; once the flag is cleared, later shows queue nothing.
void TRebuildInd::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (firstActivation_)
    QMetaObject::invokeMethod(this, &TRebuildInd::FormActivate, Qt::QueuedConnection);
}

// Clamps the engine's percentage to the gauge's 0 to 100 range (150 shows as 100, -5 as 0), then
// pumps events so the bar repaints while the rebuild blocks the event loop.
void TRebuildInd::SetGauge(int pct) {
  Gauge1->setValue(std::clamp(pct, 0, 100));
  QCoreApplication::processEvents();
}

// Pumps events for the same reason as SetGauge: without it the label would not repaint until the
// whole rebuild returned.
void TRebuildInd::SetStep(const std::string &text) {
  WhatAmIDoing->setText(QString::fromStdString(text));
  QCoreApplication::processEvents();
}

void TRebuildInd::FormActivate() {
  if (!firstActivation_)
    return;
  // Cleared before any work, so a second queued call, or one reached through the nested event
  // processing in SetGauge and SetStep, returns at once instead of starting another rebuild.
  firstActivation_ = false;
  Gauge1->show();
  WhatAmIDoing->clear();
  WhatAmIDoing->show();
  // Both callbacks feed this window for all three tables; an exception from any table skips the
  // ones after it, its message is shown, and the window still closes.
  const TRebuildProgress progress{[this](const std::string &text) { SetStep(text); },
                                  [this](int pct) { SetGauge(pct); }};
  try {
    RebuildTableIndexes(FaxTable, kOutgoingRebuildTags, "FAX", progress);
    RebuildTableIndexes(RecTable, kReceivedRebuildTags, "RECEIVE", progress);
    // Skipped silently while another program has the phone book open.
    RebuildPhoneIndexes(PhoneTable, progress);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
  }
  // Closes after this handler has returned, like a message posted to itself.
  QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

} // namespace app
