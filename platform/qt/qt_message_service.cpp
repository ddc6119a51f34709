// Message box flags and button ids mapped onto QMessageBox.
#include "platform/qt/qt_message_service.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpacerItem>

#include "platform/qt/qt_center_form.h"

namespace platform {
namespace {

// Room a title bar takes besides its caption: icon, buttons and margins.
constexpr int kTitleBarExtras = 150;

struct TButtonMap {
  int Id;
  QMessageBox::StandardButton Button;
};

constexpr TButtonMap ButtonMap[] = {
    {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel}, {IDABORT, QMessageBox::Abort},
    {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
    {IDNO, QMessageBox::No}};

QMessageBox::StandardButton ButtonForId(int id) {
  for (const auto &entry : ButtonMap)
    if (entry.Id == id)
      return entry.Button;
  return QMessageBox::NoButton;
}

int IdForButton(QMessageBox::StandardButton button) {
  for (const auto &entry : ButtonMap)
    if (entry.Button == button)
      return entry.Id;
  return 0;
}

QMessageBox::Icon IconForFlags(unsigned flags) {
  switch (flags & MB_ICONMASK) {
  case MB_ICONHAND:
    return QMessageBox::Critical;
  case MB_ICONQUESTION:
    return QMessageBox::Question;
  case MB_ICONEXCLAMATION:
    return QMessageBox::Warning;
  case MB_ICONASTERISK:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

// The window a box belongs to: the active one; while none is (a window above
// a dialog has just gone), the modal dialog the user works in, else the main
// form.
QWidget *BoxOwner() {
  if (QWidget *active = QApplication::activeWindow())
    return active;
  if (QWidget *modal = QApplication::activeModalWidget())
    return modal;
  return MainForm();
}

// A box that opens centred over its owner, frame over frame, once its own
// show has given it its size and before the window system shows it.
class TOwnedMessageBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void showEvent(QShowEvent *event) override {
    QMessageBox::showEvent(event);
    if (!event->spontaneous())
      CenterFormOver(this, parentWidget());
  }
};

} // namespace

int TQtMessageService::MessageBox(const std::string &text, const std::string &caption,
                                  unsigned flags) {
  TOwnedMessageBox box(IconForFlags(flags), QString::fromStdString(caption),
                       QString::fromStdString(text), QMessageBox::NoButton, BoxOwner());
  std::vector<int> ids = MessageBoxButtons(flags);
  for (int id : ids)
    box.addButton(ButtonForId(id));
  box.setDefaultButton(ButtonForId(MessageBoxDefaultButton(flags)));
  // Like the Windows box: Escape closes only boxes that have Cancel (or just OK).
  if (ids.size() == 1)
    box.setEscapeButton(box.button(ButtonForId(ids.front())));
  else if (std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end())
    box.setEscapeButton(box.button(QMessageBox::Cancel));
  else
    box.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
  // The window manager shows the caption in the title bar beside its icon and
  // buttons: a box narrower than that would show the caption cut.
  QFont titleFont = box.font();
  titleFont.setBold(true);
  const int titleWidth =
      QFontMetrics(titleFont).horizontalAdvance(QString::fromStdString(caption)) + kTitleBarExtras;
  if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  box.exec();
  auto *clicked = box.clickedButton();
  if (!clicked)
    return MessageBoxDefaultButton(flags);
  return IdForButton(box.standardButton(clicked));
}

void TQtMessageService::Beep() { QApplication::beep(); }

} // namespace platform
