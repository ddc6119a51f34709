// The template chooser's list, the preview picture and description beside it,
// and the name it hands back.
#include "coverdesign/ui/preview_covers.h"

#include "coverdesign/template_files.h"
#include "coverdesign/ui/dialog_style.h"
#include "coverdesign/ui/file_list_box.h"
#include "platform/desktop_services.h"
#include "platform/message_service.h"
#include "platform/qt/qt_form_placement.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <optional>

namespace coverdesign {
namespace {

// The existing file beside path with extension, in any letter case.
std::optional<std::string> Sibling(const QString &path, const char *extension) {
  // SiblingFile only forms the name, and FindTemplateFile decides whether such a file exists;
  // callers test the empty optional to mean there is nothing to show.
  return FindTemplateFile(SiblingFile(path.toStdString(), extension));
}

} // namespace

// The file list sits on the left and the preview with its description on the right, with the
// button row below both; selection changes feed FileListBox1Change.
TPreviewCovers::TPreviewCovers(QWidget *parent, const QString &mask) : QDialog(parent) {
  setObjectName("PreviewCovers");
  setWindowTitle("Select Fax Cover Template");
  setFont(DesignerDialogFont());
  resize(630, 415);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  // The list column keeps this width, and the stretch factor on Panel3 gives all extra width to
  // the preview.
  Panel1->setFixedWidth(131);
  auto *left = new QVBoxLayout(Panel1);
  left->setContentsMargins(5, 5, 5, 5);
  Label1 = new QLabel("Fax Cover Templates", Panel1);
  Label1->setObjectName("Label1");
  // The mask decides which files the list offers, so the same dialog can list design files or any
  // other pattern a caller passes.
  FileListBox1 = new TFileListBox(mask, Panel1);
  FileListBox1->setObjectName("FileListBox1");
  left->addWidget(Label1);
  left->addWidget(FileListBox1, 1);

  Panel3 = new QFrame(this);
  Panel3->setObjectName("Panel3");
  auto *right = new QVBoxLayout(Panel3);
  right->setContentsMargins(5, 5, 5, 5);
  Label2 = new QLabel("Preview", Panel3);
  Label2->setObjectName("Label2");
  ScrollBox1 = new QScrollArea(Panel3);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setBackgroundRole(QPalette::Base);
  ScrollBox1->setStyleSheet("QScrollArea#ScrollBox1 > QWidget > QWidget { background: white; }");
  // Created without a parent: setWidget below reparents it into the scroll area, which then owns
  // it.
  Image1 = new QLabel;
  Image1->setObjectName("Image1");
  // With scaled contents, any loaded bitmap is stretched to this fixed canvas, so the scroll range
  // stays the same whatever the picture's own size.
  Image1->setFixedSize(816, 1056);
  Image1->setScaledContents(true);
  Image1->setAutoFillBackground(true);
  Image1->setStyleSheet("background: white;");
  ScrollBox1->setWidget(Image1);
  DescriptionPanel = new QLabel(Panel3);
  DescriptionPanel->setObjectName("DescriptionPanel");
  DescriptionPanel->setFixedHeight(26);
  DescriptionPanel->setAlignment(Qt::AlignCenter);
  DescriptionPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  QFont bold("Arial");
  bold.setPixelSize(13);
  bold.setBold(true);
  DescriptionPanel->setFont(bold);
  right->addWidget(Label2);
  right->addWidget(ScrollBox1, 1);
  right->addWidget(DescriptionPanel);

  Helpbutton = MakeDesignerButton(this, "Helpbutton", "Help", QStyle::SP_DialogHelpButton);
  Helpbutton->setToolTip("Click for help");
  OKButton = MakeDesignerButton(this, "OKButton", "Ok", QStyle::SP_DialogOkButton);
  OKButton->setDefault(true);
  Cancelbutton = MakeDesignerButton(this, "Cancelbutton", "Cancel", QStyle::SP_DialogCancelButton);
  Panel2 = MakeButtonPanel(this, "Panel2", Helpbutton, {OKButton, Cancelbutton});
  Panel2->setFixedHeight(49);

  auto *middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(Panel1);
  middle->addWidget(Panel3, 1);
  auto *all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addLayout(middle, 1);
  all->addWidget(Panel2);

  // Any change of selection, by mouse or by keyboard, refreshes the picture, the description and
  // CurrentName.
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { FileListBox1Change(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });
  connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpbuttonClick(); });

  // Runs after the layout is built, so a stored placement replaces the default size from resize.
  platform::LoadFormPlacement(this);
}

void TPreviewCovers::SetBrowsing() {
  setWindowTitle("Preview Fax Cover Templates");
  // The buttons sit at the right end, so without "Cancel" "Ok" takes its place.
  Cancelbutton->hide();
}

// Only non-spontaneous show events, from the program showing the dialog, run the preselection; a
// re-show from the window system, such as restoring from minimized, does not.
void TPreviewCovers::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!event->spontaneous())
    FormShow();
}

// Leaves alone a list that is empty or already has a selection. Otherwise it picks the row whose
// text equals the file part of CurrentName, ignoring case, and falls back to row 0. For example,
// "C:/t/COVER1.fcs" gives "COVER1.fcs", which matches an item "cover1.FCS".
void TPreviewCovers::FormShow() {
  if (FileListBox1->count() == 0 || !FileListBox1->selectedItems().isEmpty())
    return;
  const QString wanted = QFileInfo(CurrentName).fileName();
  int row = 0;
  for (int i = 0; i < FileListBox1->count(); ++i) {
    if (FileListBox1->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
      row = i;
      break;
    }
  }
  {
    // With signals blocked, setCurrentRow cannot call FileListBox1Change through the connection.
    // The explicit call after the block makes it run exactly once, whether or not the row changed.
    const QSignalBlocker quiet(FileListBox1);
    FileListBox1->setCurrentRow(row);
  }
  FileListBox1Change();
}

// A missing .bmp shows an info box and keeps the old picture; a bitmap that fails to load keeps it
// silently. A missing .des keeps the old description.
void TPreviewCovers::FileListBox1Change() {
  const QString path = FileListBox1->FileName();
  if (path.isEmpty())
    return;
  try {
    if (std::optional<std::string> picture = Sibling(path, ".bmp")) {
      QImage image;
      if (image.load(QString::fromStdString(*picture)))
        Image1->setPixmap(QPixmap::fromImage(image));
    } else {
      platform::InfoBox("Image not available");
    }
    // Set even when no picture exists, but skipped when an exception is thrown before this point.
    CurrentName = QFileInfo(path).fileName();
    if (std::optional<std::string> description = Sibling(path, ".des"))
      DescriptionPanel->setText(QString::fromStdString(ReadDescription(*description)));
  } catch (const std::exception &) {
    // What could not be shown leaves the previous picture and description on view.
  }
}

// With no file selected, Ok only beeps and the dialog stays open; callers read 1 as a choice made.
void TPreviewCovers::OKButtonClick() {
  if (FileListBox1->FileName().isEmpty()) {
    platform::MessageBeep(0);
    return;
  }
  done(1);
}

// 2 is the result for every way of leaving without a choice, reject included.
void TPreviewCovers::CancelbuttonClick() { done(2); }

void TPreviewCovers::HelpbuttonClick() {
  // The constructor's caption contains "Select" and the caption from SetBrowsing does not, so the
  // caption alone picks the topic; upper-casing makes the test case-blind.
  platform::ShowHelpContext(windowTitle().toUpper().contains("SELECT") ? kPreviewOpenHelpTopic
                                                                       : kPreviewBrowseHelpTopic);
}

// Routed through done so that Escape and the close button also store the placement.
void TPreviewCovers::reject() { done(2); }

// The placement is stored before QDialog::done hides the dialog and ends exec.
void TPreviewCovers::done(int result) {
  SaveDesignerPlacement(this);
  QDialog::done(result);
}

} // namespace coverdesign
