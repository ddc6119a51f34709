// The configuration report dialog, and the machine facts it reports as Qt and
// Linux give them: screen, memory, locale, serial ports and open windows.
#include "app_ui/config_report_form.h"

#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <ctime>

#include "app/settings.h"
#include "app_ui/dialog_parts.h"
#include "app_ui/x11_desktop.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/message_service.h"
#include "platform/qt/modal_run.h"

namespace app {
namespace {

// Used as the window title and as the caption of the copy and save message boxes.
constexpr const char *kCaption = "Configuration Information";

// Language name, with the territory in brackets when the locale has one. For example, a German
// locale for Germany gives "German (Germany)", and a locale with AnyTerritory gives the language
// alone.
std::string LanguageName(const QLocale &locale) {
  QString name = QLocale::languageToString(locale.language());
  if (locale.territory() != QLocale::AnyTerritory)
    name += " (" + QLocale::territoryToString(locale.territory()) + ")";
  return name.toStdString();
}

// The locale name without its code set or modifier, as QLocale reads it.
QLocale LocaleOf(const std::string &name) {
  // Cuts at the first '.' or '@'. For example, "de_DE.UTF-8@euro" becomes "de_DE". An empty result
  // or "POSIX" falls back to the C locale.
  std::string bare = name.substr(0, name.find_first_of(".@"));
  return bare.empty() || bare == "POSIX" ? QLocale::c() : QLocale(QString::fromStdString(bare));
}

// The first non-empty of LC_ALL, LC_ADDRESS and LANG, checked in that order. For example, with
// LC_ALL and LC_ADDRESS unset and LANG "fr_FR.UTF-8", it returns "fr_FR.UTF-8". With none set it
// returns "C".
std::string UserLocaleName() {
  for (const char *var : {"LC_ALL", "LC_ADDRESS", "LANG"})
    if (const char *v = getenv(var); v && *v)
      return v;
  return "C";
}

} // namespace

std::string TQtSystemInfo::TodayLongDate() {
  return QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat).toStdString();
}

// Converts the build date to a time point through mktime. tm wants years counted from 1900 and
// months from 0, so month 3 becomes tm_mon 2.
std::string TQtSystemInfo::BuildDateText() {
  const std::chrono::year_month_day built = ProgramBuildDate();
  std::tm tm{};
  tm.tm_year = static_cast<int>(built.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(built.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(built.day()));
  // Noon, with tm_isdst -1 letting mktime decide daylight saving, so a one-hour shift cannot move
  // the result onto a neighbouring day.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return platform::DateToStr(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

std::optional<bool> TQtSystemInfo::ScreenSaverActive() { return X11ScreenSaverActive(); }

std::optional<std::string> TQtSystemInfo::WindowsVersion() { return LinuxVersionText(); }

std::optional<std::string> TQtSystemInfo::ProcessorInfo() { return LinuxProcessorText(); }

// Empty when Qt has no primary screen.
std::optional<TScreenInfo> TQtSystemInfo::Screen() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return std::nullopt;
  // The geometry is in device-independent pixels. Multiplying by the pixel ratio gives physical
  // pixels, so 1280×720 at ratio 1.5 reports 1920×1080.
  const QRect geometry = screen->geometry();
  const qreal ratio = screen->devicePixelRatio();
  return TScreenInfo{static_cast<int>(std::lround(geometry.width() * ratio)),
                     static_cast<int>(std::lround(geometry.height() * ratio)), screen->depth(),
                     static_cast<int>(std::lround(screen->logicalDotsPerInch()))};
}

std::optional<TMemoryStatus> TQtSystemInfo::Memory() { return ReadMemoryStatus(); }

// The user side comes from Qt's system locale and the environment. The system side comes from
// SystemLocaleName, read through LocaleOf for the language.
std::optional<TLocaleInfo> TQtSystemInfo::Locale() {
  const QLocale user = QLocale::system();
  const std::string systemName = SystemLocaleName();
  TLocaleInfo info;
  info.UserLanguage = LanguageName(user);
  info.SystemLanguage = LanguageName(LocaleOf(systemName));
  // The country is taken from the raw variable value, code set included, as UserLocaleName returns
  // it.
  info.UserCountry = CountryAbbreviation(UserLocaleName());
  info.SystemCountry = CountryAbbreviation(systemName);
  info.ShortDate = user.dateFormat(QLocale::ShortFormat).toStdString();
  info.LongDate = user.dateFormat(QLocale::LongFormat).toStdString();
  info.ShortTime = user.timeFormat(QLocale::ShortFormat).toStdString();
  info.LongTime = user.timeFormat(QLocale::LongFormat).toStdString();
  return info;
}

std::string TQtSystemInfo::ThousandsSeparator() {
  return QLocale::system().groupSeparator().toStdString();
}

// Any standard exception from finding the port folder or listing it becomes an empty optional
// rather than leaving this method.
std::optional<std::vector<TModemPort>> TQtSystemInfo::ModemPorts() {
  try {
    return ListModemPorts(platform::GetPortDir());
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<std::vector<TTopWindow>> TQtSystemInfo::TopWindows() { return X11TopWindows(); }

TConfigurationInfo::TConfigurationInfo(QWidget *parent) : QDialog(parent) {
  setObjectName("TConfigurationInfo");
  setWindowTitle(kCaption);
  // Dialog border, no border icons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(DialogFont());
  resize(420, 373);

  Label1 = new QLabel("If you are sending a message to Orvane Technical Support, the following \n"
                      "information can be very helpful.\n\n"
                      "Press the Copy to Clipboard button below to copy this information to the \n"
                      "clipboard.  You may then use the Paste command  (or CTRL+V) to \n"
                      "paste the information into your email program.",
                      this);
  Label1->setObjectName("Label1");
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // No wrapping, so each report line stays on one row and long ones scroll sideways.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(false);
  // Hidden panel. Its memo gets a copy of the report text on each copy or save.
  CopyPastePanel = new QFrame(this);
  CopyPastePanel->setObjectName("CopyPastePanel");
  CopyPasteMemo = new QPlainTextEdit(CopyPastePanel);
  CopyPasteMemo->setObjectName("CopyPasteMemo");
  CopyPastePanel->hide();

  Button2 = MakeDialogButton(this, "Button2", "OK");
  Button1 = MakeDialogButton(this, "Button1", "Copy to Clipboard");
  Button3 = MakeDialogButton(this, "Button3", "Save As...");
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(Button2);
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button3);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(Label1);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  connect(Button1, &QPushButton::clicked, this, &TConfigurationInfo::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TConfigurationInfo::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TConfigurationInfo::Button3Click);
}

// Keeps the lines for copying and saving. The visible memo shows them joined with '\n'.
void TConfigurationInfo::SetReport(const std::vector<std::string> &lines) {
  lines_ = lines;
  QStringList text;
  for (const std::string &line : lines)
    text << QString::fromStdString(line);
  Memo1->setPlainText(text.join('\n'));
}

void TConfigurationInfo::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Runs only on the first show, so a later re-show keeps wherever the user scrolled to.
void TConfigurationInfo::FormActivate() {
  if (!firstActivation_)
    return;
  firstActivation_ = false;
  // The report shows from its first line.
  QTextCursor cursor = Memo1->textCursor();
  cursor.movePosition(QTextCursor::Start);
  Memo1->setTextCursor(cursor);
  Memo1->ensureCursorVisible();
}

void TConfigurationInfo::Button1Click() {
  // The clipboard text is built by JoinReportLines from the stored lines, not taken from what the
  // memo shows.
  const QString text = QString::fromStdString(JoinReportLines(lines_));
  CopyPasteMemo->setPlainText(text);
  QGuiApplication::clipboard()->setText(text);
  platform::AppMessageBox("Information copied to the clipboard", kCaption,
                          platform::MB_ICONINFORMATION);
}

void TConfigurationInfo::Button2Click() { accept(); }

// The file dialog lives in its own block, so it is destroyed before the file is written.
void TConfigurationInfo::Button3Click() {
  QString name;
  {
    QFileDialog save(this);
    save.setObjectName("SaveDialog1");
    save.setOption(QFileDialog::DontUseNativeDialog);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setNameFilter("Text files (*.txt *.TXT)");
    save.setDefaultSuffix("txt");
    // If the application folder cannot be found, the exception is swallowed and the dialog opens
    // in its default folder.
    try {
      save.setDirectory(QString::fromStdString(platform::GetAppDir()));
    } catch (const std::exception &) {
      // The dialog starts where it likes.
    }
    save.selectFile("ConfigInfo.txt");
    // Cancel, or accepting with no file chosen, leaves without writing anything.
    if (platform::RunModal(save) != QDialog::Accepted || save.selectedFiles().isEmpty())
      return;
    name = save.selectedFiles().first();
  }
  try {
    CopyPasteMemo->setPlainText(QString::fromStdString(JoinReportLines(lines_)));
    // Written atomically with mode 0600, readable and writable by the owner only. On failure the
    // error is shown and the success box is skipped.
    platform::WriteFileAtomic(name.toStdString(), JoinReportLines(lines_), 0600);
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
    return;
  }
  platform::AppMessageBox("Information was saved as: " + name.toStdString(), kCaption,
                          platform::MB_ICONINFORMATION);
}

} // namespace app
