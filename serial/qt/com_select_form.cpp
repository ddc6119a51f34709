// The "Select Port" dialog: the ports that exist, and the prompt hook that
// shows it.
#include "serial/qt/com_select_form.h"
#include "runtime/error_codes.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "serial/com_port.h"
#include "serial/device_linux.h"
#include "serial/dispatcher.h"

namespace serial {

namespace {

constexpr int kResultOk = 1, kResultCancel = 2, kResultAbort = 3;
constexpr int kHighestPort = 50;

// /dev/ttyS nodes exist whether or not a UART is behind them; the driver
// reports an unknown type for the empty ones. Devices that refuse the
// question (ptys, USB) are taken as there.
bool UartMissing(const LinuxDevice &device) {
  if (device.Path().rfind("/dev/ttyS", 0) != 0)
    return false;
  serial_struct info{};
  if (ioctl(device.Handle(), TIOCGSERIAL, &info) != 0)
    return false;
  return info.type == PORT_UNKNOWN;
}

} // namespace

TComSelectForm::TComSelectForm(QWidget *parent) : QDialog(parent) {
  setObjectName("ComSelectForm");
  setWindowTitle("Select Port");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(220, 131);
  // MS Sans Serif, 11 pixels; where it is missing a metric-compatible sans face.
  QFont font;
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);

  Label1 = new QLabel("The configured serial port is not valid.", this);
  Label1->setObjectName("Label1");
  Label1->move(18, 14);
  Label2 = new QLabel("Please choose another port.", this);
  Label2->setObjectName("Label2");
  Label2->move(18, 30);
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 201, 42);
  Bevel1->lower();

  OkBtn = new QPushButton("OK", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setGeometry(6, 96, 85, 27);
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, [this] { done(kResultOk); });
  AbortBtn = new QPushButton("Cancel", this);
  AbortBtn->setObjectName("AbortBtn");
  AbortBtn->setGeometry(126, 95, 85, 27);
  connect(AbortBtn, &QPushButton::clicked, this, [this] { done(kResultAbort); });
  PortsComboBox = new QComboBox(this);
  PortsComboBox->setObjectName("PortsComboBox");
  PortsComboBox->setEditable(false);
  PortsComboBox->setGeometry(8, 64, 201, 21);
  setTabOrder(OkBtn, AbortBtn);
  setTabOrder(AbortBtn, PortsComboBox);

  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  FormCreate();
}

void TComSelectForm::FormCreate() {
  for (int n = 1; n <= kHighestPort; ++n)
    if (PortExists(n))
      PortsComboBox->addItem(QString("COM%1").arg(n));
  PortsComboBox->setCurrentIndex(0);
  // No port to choose: OK would hand back nothing.
  OkBtn->setEnabled(PortsComboBox->count() > 0);
}

bool TComSelectForm::PortExists(int32_t N) {
  if (N <= 0)
    return false;
  // The probe holds a port-list slot while it lives, like any dispatcher.
  TQfxWin32Dispatcher probe(nullptr);
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", static_cast<int>(N));
  int r = probe.DeviceOpen(name, 64, 64);
  if (r < 0)
    return r == runtime::errc::ecAlreadyOpen || r == runtime::errc::ecAccessDenied;
  auto *device = dynamic_cast<LinuxDevice *>(&probe.Dev());
  bool exists = !(device && UartMissing(*device));
  probe.DeviceClose();
  return exists;
}

int32_t TComSelectForm::SelectedPort() const {
  QString text = PortsComboBox->currentText();
  return text.size() > 3 ? text.mid(3).toInt() : 0;
}

void TComSelectForm::reject() { done(kResultCancel); }

void InstallComSelectPrompt() {
  SetPortPrompt([](uint16_t &comNumber) {
    TComSelectForm form(QApplication::activeWindow());
    if (form.exec() != kResultOk)
      return false;
    int32_t n = form.SelectedPort();
    if (n <= 0)
      return false;
    comNumber = static_cast<uint16_t>(n);
    return true;
  });
}

} // namespace serial
