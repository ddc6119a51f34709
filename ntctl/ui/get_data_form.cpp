// The job details dialog laid out, its scripted answers, and its buttons.
#include "ntctl/ui/get_data_form.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "ntctl/ui/phone_picker.h"
#include "platform/qt/qt_center_form.h"
#include "platform/qt/scripted_answers.h"

namespace ntctl {
namespace {

template <class W> W *Place(W *w, const char *name, int left, int top, int width, int height) {
  w->setObjectName(name);
  w->setGeometry(left, top, width, height);
  return w;
}

// Types text into an edit as a user would: cleared, then inserted.
void Type(QLineEdit *edit, const std::string &text) {
  edit->setFocus();
  edit->selectAll();
  edit->insert(QString::fromStdString(text));
}

} // namespace

TGetDataForm::TGetDataForm(app::PhoneBookServices services, QWidget *parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName("TGetDataForm");
  setWindowTitle(kCaption);
  // A top-level window of its own, not hidden with the invisible main form;
  // no title-bar buttons and a fixed border.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(251, 227);

  Label1 = Place(new QLabel("Phone Number", this), "Label1", 14, 28, 70, 14);
  Phone = Place(new QLineEdit(this), "Phone", 14, 43, 222, 22);
  Label2 = Place(new QLabel("Recipient", this), "Label2", 14, 73, 44, 14);
  Recipient = Place(new QLineEdit(this), "Recipient", 14, 88, 222, 22);
  Label3 = Place(new QLabel("Subject", this), "Label3", 14, 117, 36, 14);
  Subject = Place(new QLineEdit(this), "Subject", 14, 132, 222, 22);
  Button1 = Place(new QPushButton("Ok", this), "Button1", 15, 177, 89, 33);
  Button2 = Place(new QPushButton("&Phone Book", this), "Button2", 161, 18, 74, 21);
  Button3 = Place(new QPushButton("Cancel", this), "Button3", 148, 177, 89, 33);
  // Labels size to their text (auto-size), so another font never clips them.
  for (QLabel *label : {Label1, Label2, Label3})
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
  for (QLineEdit *edit : {Phone, Recipient, Subject})
    edit->setMaxLength(32767); // no limit of our own
  Button1->setDefault(true);
  Button2->setAutoDefault(false);
  Button3->setAutoDefault(false);
  QWidget::setTabOrder(Phone, Recipient);
  QWidget::setTabOrder(Recipient, Subject);
  QWidget::setTabOrder(Subject, Button1);
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button3);
  connect(Button1, &QPushButton::clicked, this, &TGetDataForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TGetDataForm::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TGetDataForm::Button3Click);
  Phone->setFocus();
}

int TGetDataForm::RunModal() {
  platform::CenterForm(this);
  if (platform::ScriptedAnswers())
    QTimer::singleShot(0, this, &TGetDataForm::ApplyScript);
  return exec();
}

void TGetDataForm::ApplyScript() {
  std::optional<platform::TScriptedJob> job = platform::ScriptedAnswers()->TakeJob(kCaption);
  if (!job) {
    Button3->click();
    return;
  }
  Type(Phone, job->Phone);
  Type(Recipient, job->Recipient);
  Type(Subject, job->Subject);
  (job->Ok ? Button1 : Button3)->click();
}

void TGetDataForm::Button1Click() { done(1); }
void TGetDataForm::Button3Click() { done(2); }

void TGetDataForm::Button2Click() {
  TMainScreen picker(services_, this);
  if (!picker.Opened())
    return; // told already; the fields stay as they are
  picker.SelectMode = true;
  if (services_.runModal(picker) != 1)
    return;
  Recipient->setText(picker.PickedName);
  Phone->setText(picker.PickedPhone);
}

void TGetDataForm::FormShow() {
  // In front of the program the user printed from.
  raise();
  activateWindow();
}

void TGetDataForm::FormActivate() { raise(); }

void TGetDataForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  Phone->setFocus();
  FormShow();
}

void TGetDataForm::changeEvent(QEvent *event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    FormActivate();
}

} // namespace ntctl
