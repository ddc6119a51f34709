// The about box and splash screen laid out: logo, version and the web link.
#include "app_ui/about_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/url_label.h"
#include "app/qt/web_site.h"
#include "app/settings.h"
#include "app_ui/dialog_parts.h"
#include "platform/desktop_services.h"
#include "platform/resources.h"

namespace app {
namespace {

// Shown on the link while the program has no web site: it opens the help contents.
constexpr const char *kHelpLinkCaption = "QuorvaFAX Help Contents";

// A missing or undecodable resource leaves a null pixmap, so the logo label shows no image.
QPixmap Logo() {
  QPixmap logo;
  if (auto bytes = platform::FindResource("logo.png"))
    logo.loadFromData(reinterpret_cast<const uchar *>(bytes->data()),
                      static_cast<uint>(bytes->size()), "PNG");
  return logo;
}

} // namespace

// Lays out the logo beside the title block, then the sunken link panel, then a right-aligned OK
// button; FormCreate fills the texts last because it needs these labels to exist.
TSplashform::TSplashform(QWidget *parent) : QDialog(parent) {
  setObjectName("TSplashform");
  setWindowTitle("About QuorvaFAX");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFont(DialogFont());
  setFixedSize(446, 268);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(Logo());
  Image1->setAlignment(Qt::AlignCenter);

  auto *title = new QLabel("QuorvaFAX", this);
  QFont titleFont("Arial");
  titleFont.setPixelSize(28);
  titleFont.setBold(true);
  title->setFont(titleFont);
  Label3216 = new QLabel(this);
  Label3216->setObjectName("Label3216");
  versionlabel = new QLabel(this);
  versionlabel->setObjectName("versionlabel");
  QFont versionFont("Arial");
  versionFont.setPixelSize(14);
  versionlabel->setFont(versionFont);

  URLPanel = new QFrame(this);
  URLPanel->setObjectName("URLPanel");
  URLPanel->setFrameShape(QFrame::Panel);
  URLPanel->setFrameShadow(QFrame::Sunken);
  UrlLabel1 = new TUrlLabel(URLPanel);
  UrlLabel1->setObjectName("UrlLabel1");
  UrlLabel1->setAlignment(Qt::AlignCenter);
  auto *urlLayout = new QHBoxLayout(URLPanel);
  urlLayout->setContentsMargins(6, 4, 6, 4);
  urlLayout->addWidget(UrlLabel1);

  OKButton = MakeDialogButton(this, "OKButton", "Ok", "", QStyle::SP_DialogOkButton);
  OKButton->setDefault(true);
  // Still the default button once a caller shows it, so Enter then ends the dialog through
  // OkbuttonClick.
  OKButton->setVisible(false);
  connect(OKButton, &QPushButton::clicked, this, &TSplashform::OkbuttonClick);

  auto *text = new QVBoxLayout;
  // Equal stretches above and below keep the title, version and bitness lines vertically centred
  // beside the logo.
  text->addStretch(1);
  text->addWidget(title);
  text->addWidget(versionlabel);
  text->addWidget(Label3216);
  text->addStretch(1);
  auto *top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addSpacing(16);
  // Stretch factor 1 gives the text column all spare width, so the logo keeps its own size.
  top->addLayout(text, 1);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(OKButton);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 16);
  // The top row takes any spare height; the link panel and button row keep their natural height.
  layout->addLayout(top, 1);
  layout->addWidget(URLPanel);
  layout->addLayout(bottom);
  FormCreate();
}

void TSplashform::FormCreate() {
  // Pointer size gives the build: 8 bytes shows "64-bit version", any other size "32-bit version".
  Label3216->setText(sizeof(void *) == 8 ? "64-bit version" : "32-bit version");
  versionlabel->setText(QString::fromStdString("Version " + AppSettings.Version));
  const std::string address = WebSiteAddress();
  // An empty or all-space address both give npos here and count as no web site; the link then
  // opens the help contents instead.
  if (address.find_first_not_of(' ') == std::string::npos) {
    UrlLabel1->setText(kHelpLinkCaption);
    connect(UrlLabel1, &TUrlLabel::clicked, this,
            [] { platform::ShowHelpContext(platform::HelpContents); });
  } else {
    UrlLabel1->setText(QString::fromStdString(address));
  }
}

// done(1) ends exec with 1, the value QDialog uses for Accepted.
void TSplashform::OkbuttonClick() { done(1); }

} // namespace app
