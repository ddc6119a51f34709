// The fax class test window: the port opened, the modem asked which classes it
// offers, the answer shown and a class recommended.
#include "app_ui/check_fax_class_form.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_utils.h"
#include "app/modem_helpers.h"
#include "app_ui/dialog_parts.h"
#include "runtime/tick_timer.h"
#include "serial/com_port.h"

namespace app {
namespace {

// Ticks to wait after the port opens, before the modem is first probed.
constexpr int kSettleTicks = 12;

// Lets pending paints show the status text just set, since the whole check runs on the UI thread
// and would otherwise show nothing until it ends.
void LetMessagesRun() { QCoreApplication::processEvents(); }

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

// ("Class 2   : ", true) gives "Class 2   : Supported"; the padded caption keeps the results
// aligned.
QString SupportText(const char *label, bool supported) {
  return QString(label) + (supported ? "Supported" : "Not Supported");
}

} // namespace

TCheckFaxClassForm::TCheckFaxClassForm(QWidget *parent) : QDialog(parent) {
  setObjectName("TCheckFaxClassForm");
  setWindowTitle("Finding Fax Class...Please wait");
  setWindowFlags(kNoIconsDialog);
  setFont(DialogFont());
  setFixedSize(340, 240);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  Label8 = MakeLabel(this, "Label8", "Fax Classes:");
  Label1 = MakeLabel(this, "Label1", "Class 1 :");
  Label2 = MakeLabel(this, "Label2", "Class 2 :");
  Label3 = MakeLabel(this, "Label3", "Class 2.0 :");
  layout->addWidget(Label8);
  for (QLabel *label : {Label1, Label2, Label3}) {
    // The padded captions line up only in a fixed-pitch font.
    QFont fixed("Courier New");
    // The TypeWriter hint lets Qt pick another monospace face when Courier New is not installed.
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(12);
    label->setFont(fixed);
    label->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(label);
  }
  Status = MakeLabel(this, "Status", "Testing Fax Classes...please wait.");
  Status->setWordWrap(true);
  // A fixed 308x88 box makes long failure texts wrap inside the fixed-size dialog instead of
  // resizing it.
  Status->setFixedSize(308, 88);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addSpacing(6);
  layout->addWidget(Status);
  OkButton = MakeDialogButton(this, "OkButton", "Ok");
  OkButton->setDefault(true);
  // Shown only when CheckTheFaxClasses ends, so the dialog cannot be dismissed mid-check through
  // this button.
  OkButton->hide();
  layout->addWidget(OkButton, 0, Qt::AlignHCenter);
  layout->addStretch(1);

  connect(OkButton, &QPushButton::clicked, this, &TCheckFaxClassForm::OkButtonClick);
}

void TCheckFaxClassForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Queued, so the check starts after the show event returns and the window can paint first;
  // calling it directly would block before anything appears.
  QMetaObject::invokeMethod(this, &TCheckFaxClassForm::FormActivate, Qt::QueuedConnection);
}

void TCheckFaxClassForm::FormActivate() {
  // The processEvents calls inside the check can deliver another show event, whose queued call
  // would otherwise start a second check on the same port.
  if (running_)
    return;
  running_ = true;
  CheckTheFaxClasses();
  running_ = false;
}

void TCheckFaxClassForm::OkButtonClick() { done(1); }

void TCheckFaxClassForm::ShowClassesUnknown() {
  Label1->setText("Class 1   : unknown");
  Label2->setText("Class 2   : unknown");
  Label3->setText("Class 2.0 : unknown");
}

void TCheckFaxClassForm::CheckTheFaxClasses() {
  RecommendedClassName.clear();
  RecommendedClass = -1;
  // The COM number as text, used in every message below; a negative number still prints as given
  // although the port gets 0.
  const std::string n = std::to_string(ComNumber);
  Status->setText("Opening Com Port...please wait");
  LetMessagesRun();
  // Every way out of the check ends at the final step below.
  [&] {
    if (!Port) {
      ShowClassesUnknown();
      return;
    }
    std::string failure;
    // Negative numbers are clamped to 0 before the narrowing cast to 16 bits.
    Port->SetComNumber(static_cast<std::uint16_t>(ComNumber < 0 ? 0 : ComNumber));
    if (!OpenComPort(*Port, failure)) {
      Status->setText(QString::fromStdString(failure));
      ShowClassesUnknown();
      return;
    }
    runtime::WaitTicks(kSettleTicks, true);
    const QString noResponse =
        QString::fromStdString("No response from device on COM" + n + ". May not be a modem.");
    // The question is asked only when the presence probe fails; answering Yes carries on with the
    // reset and the query.
    if (!ModemPresent(*Port) &&
        !AskYesNo("The device on COM" + n +
                      " is not responding and may\nnot be a modem. Continue "
                      "with Fax Class Analysis?",
                  "NO MODEM RESPONSE")) {
      Status->setText(noResponse);
      ShowClassesUnknown();
      return;
    }
    // A modem that fails the reset cannot be queried, so the check stops with all three classes
    // unknown.
    if (!ResetModem(*Port)) {
      InfoBox("We are unable to continue the test. \n\nThe modem did not respond to the reset "
              "string:   (AT&F)\n\nIs the Communications Port (COM" +
              n +
              ") correct? Please\nclick the Find Modem Port button on the Preferences screen "
              "to be sure.");
      Status->setText(noResponse);
      ShowClassesUnknown();
      return;
    }
    std::string result = DetermineFaxClassSupport();
    // Any result other than "OK" is itself the error text and becomes the status.
    if (result != "OK") {
      Status->setText(QString::fromStdString(result));
      ShowClassesUnknown();
      return;
    }
    Label3->setText(SupportText("Class 2.0 : ", SupportsClass20));
    Label2->setText(SupportText("Class 2   : ", SupportsClass2));
    Label1->setText(SupportText("Class 1   : ", SupportsClass1));
    TFaxClassSupport support{SupportsClass1, SupportsClass2, SupportsClass20};
    // A result of 0, 1 or 2 marks the Class 1, Class 2 or Class 2.0 label; the name it fills in is
    // used in the advice below.
    RecommendedClass = RecommendFaxClass(support, RecommendedClassName);
    if (RecommendedClass == 0)
      Label1->setText(Label1->text() + " (recommended)");
    else if (RecommendedClass == 1)
      Label2->setText(Label2->text() + " (recommended)");
    else if (RecommendedClass == 2) {
      // Class 2.0 is marked by bold type rather than a suffix, perhaps because its line is the
      // longest.
      QFont bold = Label3->font();
      bold.setBold(true);
      Label3->setFont(bold);
    } else {
      Status->setText(QString::fromStdString(
          "Unable to retrieve Fax Class supportinformation from the modem on Com " + n));
    }
    LetMessagesRun();
    // The advice replaces the status for any non-negative result, including the failure text set
    // just above.
    if (RecommendedClass >= 0)
      Status->setText(QString::fromStdString("Try using the recommended Fax Class (" +
                                             RecommendedClassName +
                                             "). \n\nIf you experience problems, try other "
                                             "supported classes or auto detect."));
  }();
  // Every path reaches here, so the port is closed, the OK button appears and the title changes
  // whatever the outcome.
  MessageBeep(0);
  if (Port) {
    // Any exception from closing is swallowed so the OK button and title still follow.
    try {
      Port->SetOpen(false);
    } catch (...) {
      // Closed as far as it goes.
    }
  }
  LetMessagesRun();
  OkButton->show();
  setWindowTitle("Check Fax Class");
}

std::string TCheckFaxClassForm::DetermineFaxClassSupport() {
  // Cleared first, then taken from whatever the query filled in, even on failure; the caller
  // ignores them unless the result is "OK".
  SupportsClass1 = SupportsClass2 = SupportsClass20 = false;
  Status->setText("Querying modem Fax Class support...");
  LetMessagesRun();
  TFaxClassSupport support;
  std::string result = QueryFaxClassSupport(Fax, ComNumber, support);
  SupportsClass1 = support.Class1;
  SupportsClass2 = support.Class2;
  SupportsClass20 = support.Class20;
  // Cleared so the caller's next status text replaces the query notice, and a failure shows only
  // its own message.
  Status->clear();
  LetMessagesRun();
  return result;
}

} // namespace app
