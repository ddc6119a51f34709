// The designer window offscreen: a whole session from drawing to deleting,
// unsaved work never dropped unasked, and the window's keys, zoom, buttons,
// captions and preferences.
#include "app/app_utils.h"
#include "coverdesign/cover_des_files.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/qt/object_dialogs.h"
#include "coverdesign/ui/assistant_quib.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "coverdesign/ui/file_list_box.h"
#include "coverdesign/ui/mru_file_list.h"
#include "coverdesign/ui/preview_covers.h"
#include "coverdesign/ui/save_template_as.h"
#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "tests/common/child_process.h"
#include "tests/common/test_dirs.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace coverdesign;
using platform::IDNO;
using platform::IDYES;

// The four files that make up one saved template, in the order Files returns them; only the
// preview's extension is lower case.
const char *const kFour[] = {".FCS", ".FCT", ".bmp", ".DES"};

// Runs the designer window offscreen, with every dialog and chooser answered by the hooks below
// and controlled by the fields at the end.
class Designer : public qvtest::DesignerTest {
protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // Swaps in the fake clock and keeps the previous source so that TearDown can put it back.
    previousTicks_ = platform::SetTickSource(&clock_);
    // Any message box without a scripted answer fails the test and is then answered No, so the
    // window never waits on it.
    messages.OnUnscripted = [](const platform::TMessageRecord &r) {
      ADD_FAILURE() << "unscripted question: " << r.Text;
      return IDNO;
    };
    covers_ = CoversDir(); // an existing Covers/: no ready template is added
    // Counts every run of the chooser; when no chooser_ is set it returns 2, which these tests
    // treat as Cancel.
    services_.runChooser = [this](TPreviewCovers &c) {
      ++choosers_;
      return chooser_ ? chooser_(c) : 2;
    };
    // Records what the dialog proposed and whether OK was enabled before anything is typed. An
    // empty saveAsName_ cancels the dialog; otherwise the hook fills in the name and description
    // and accepts.
    services_.runSaveAs = [this](TSaveTemplateAs &d) {
      proposedName_ = d.TemplateName->text().toStdString();
      proposedDescription_ = d.TemplateDescription->text().toStdString();
      okEnabled_ = d.OKButton->isEnabled();
      if (saveAsName_.empty())
        return 2;
      d.TemplateName->setText(QString::fromStdString(saveAsName_));
      d.TemplateDescription->setText(QString::fromStdString(saveAsDescription_));
      return 1;
    };
    // Hands back font_ whatever font is current, so each test decides the outcome of the font
    // dialog.
    services_.chooseFont = [this](const TObjectFont &, bool, QWidget *) { return font_; };
    // Keeps the title, folder and filter the delete dialog was given, and returns toDelete_; an
    // empty toDelete_ stands for a cancelled pick.
    services_.chooseFileToDelete = [this](QWidget *, const QString &title, const QString &folder,
                                          const QString &filter) {
      deleteDialog_ = {title.toStdString(), folder.toStdString(), filter.toStdString()};
      return QString::fromStdString(toDelete_);
    };
    // The text tool's dialog.
    platform::SetModalRunHook([](QDialog &d) {
      // Only the label-text dialog is answered, with fixed text and OK; any other modal dialog
      // gets 2.
      auto *text = dynamic_cast<TGetLabelText *>(&d);
      if (!text)
        return 2;
      text->LabelText->setText("Quarterly report");
      return 1;
    });
  }

  // Undoes SetUp in reverse, removing the modal hook and restoring the tick source before the base
  // fixture tears down.
  void TearDown() override {
    platform::SetModalRunHook({});
    platform::SetTickSource(previousTicks_);
    DesignerTest::TearDown();
  }

  // Shows the window and waits for its first activation.
  std::unique_ptr<TCoverDesMainScreen> Open() {
    // The window clears Busy on its first activation; if that takes more than 5 seconds the
    // failure is recorded, but the window is still returned.
    auto d = std::make_unique<TCoverDesMainScreen>(nullptr, services_);
    d->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->Busy; }, 5000));
    return d;
  }

  // A tool chosen and one click on the page.
  static void Draw(TCoverDesMainScreen &d, QToolButton *tool, QPoint at) {
    tool->click();
    // at is in LabelPanel coordinates, so it lands on the page at that spot at any scroll
    // position.
    QTest::mouseClick(d.LabelPanel, Qt::LeftButton, {}, at);
  }

  // A rectangle drawn and saved through Save As under name.
  void SaveNewAs(TCoverDesMainScreen &d, const std::string &name, const std::string &description) {
    // Sets the name before triggering Save As because runSaveAs reads saveAsName_ while the dialog
    // is running.
    Draw(d, d.DrawRectanglebutton, QPoint(100, 100));
    saveAsName_ = name;
    saveAsDescription_ = description;
    d.mnuSaveAs->trigger();
  }

  // The File menu's recent entry for path.
  static QAction *RecentEntry(TCoverDesMainScreen &d, const std::string &path) {
    // Matches only the "&1 " prefix, which is the first recent entry.
    for (QAction *a : d.FileMenuList->actions())
      if (a->text() == QString::fromStdString("&1 " + path))
        return a;
    return nullptr;
  }

  // Keys reach the window as they would from the keyboard: at the focus widget.
  static QWidget *KeyTarget(TCoverDesMainScreen &d) {
    QWidget *focus = QApplication::focusWidget();
    // Falls back to the window itself when no widget has focus or the focus is in another window.
    return focus && focus->window() == &d ? focus : &d;
  }

  // Reads base's four files from covers_ in kFour order: index 0 is .FCS, 1 is .FCT, 2 is .bmp and
  // 3 is .DES.
  std::vector<std::string> Files(const std::string &base) const {
    std::vector<std::string> bytes;
    for (const char *ext : kFour)
      bytes.push_back(ReadFile(covers_ + base + ext));
    return bytes;
  }

  // The bytes the object filer makes from the panel's objects in drawing order, used to check the
  // saved .FCS.
  static std::string DesignBytes(TFaxCoverPanel &panel) {
    std::vector<TKGraphicControl *> objects;
    for (const auto &o : panel.Objects())
      objects.push_back(o.get());
    return TKLabelObjectFiler::ListBytes(objects);
  }

  // Texts of the message boxes recorded so far, in the order they appeared.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto &b : messages.Boxes())
      texts.push_back(b.Text);
    return texts;
  }

  platform::TFakeTickSource clock_;
  platform::TTickSource *previousTicks_ = nullptr;
  DesignerServices services_;
  std::string covers_;
  std::function<int(TPreviewCovers &)> chooser_;
  int choosers_ = 0;
  std::string saveAsName_, saveAsDescription_;
  std::string proposedName_, proposedDescription_;
  bool okEnabled_ = false;
  std::optional<TObjectFont> font_;
  std::string toDelete_;
  // Title, folder and filter passed to the last delete dialog.
  std::vector<std::string> deleteDialog_;
};

TEST_F(Designer, WindowControlsAndMenu) {
  auto d = Open();
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer");
  EXPECT_EQ(d->size().width(), 602);
  // The menu bar's height is taken off, so 404 is the height of the client area alone.
  EXPECT_EQ(d->size().height() - d->MainMenu1->height(), 404);
  EXPECT_EQ(d->font().pixelSize(), 11);
  // Ten tools in one group, none down; a tool stays down when clicked again.
  EXPECT_EQ(d->ToolGroup->buttons().size(), 10);
  EXPECT_TRUE(d->ToolGroup->exclusive());
  EXPECT_EQ(d->ToolGroup->checkedButton(), nullptr);
  // Clicking the tool a second time must not release it.
  d->DrawLinebutton->click();
  d->DrawLinebutton->click();
  EXPECT_TRUE(d->DrawLinebutton->isChecked());
  EXPECT_EQ(d->Surface().PanelState(), psLine);
  EXPECT_EQ(d->FieldBoxButton->toolTip(),
            "Field Box tool - use this tool to place field text of \nvarious font styles and "
            "sizes, on the cover sheet template\n\nThe field text will be filled with the values "
            "you \ntype in when you create a fax cover from this template.\n");
  EXPECT_EQ(d->ZoomCaption->text(), "100%");
  EXPECT_EQ(d->LabelPanel->geometry(), QRect(21, 20, 768, 960));
  EXPECT_TRUE(d->Surface().DrawOutline);
  EXPECT_EQ(d->Surface().Shape, lsRectangle);
  EXPECT_EQ(d->Surface().GridSize(), gs4x4);
  EXPECT_FALSE(d->SaveButton->isVisible());
  EXPECT_FALSE(d->CancelButton->isVisible());
  QStringList entries;
  // Separators are written as "-" so that the menu's layout can be compared as one list.
  for (QAction *a : d->FileMenuList->actions())
    entries << (a->isSeparator() ? QString("-") : a->text());
  EXPECT_EQ(entries, (QStringList{"&New", "&Open", "&Delete", "-", "Save", "Save &As...",
                                  "Preview Saved Templates", "-", "Default Font: Arial, 10 pt ",
                                  "-", "E&xit"}));
  EXPECT_EQ(d->mnuSave->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_FALSE(d->mnuSave->isEnabled());
  d->Helpbutton->click();
  EXPECT_EQ(help.Contexts, std::vector<int>{2008});
  // Toggles reach the surface.
  d->ShowGrid->click();
  d->SnapToGrid->click();
  EXPECT_TRUE(d->Surface().ShowGrid);
  EXPECT_TRUE(d->Surface().SnapToGrid());
}

TEST_F(Designer, QuickTipsAnswerSevenQuestions) {
  auto d = Open();
  TAssistantQuib *tips = d->AssistantQuib1;
  EXPECT_EQ(tips->Caption, "Quick Tips");
  ASSERT_EQ(tips->Questions.size(), 7);
  ASSERT_EQ(tips->Answers.size(), 7);
  EXPECT_EQ(tips->Questions[0], "How do I add a new object to the drawing surface?");
  // These two questions are padded with spaces to 44 characters.
  EXPECT_EQ(tips->Questions[5], QString("How do I move an object?").leftJustified(44));
  EXPECT_EQ(tips->Questions[6], QString("How do I resize an object?").leftJustified(44));
  EXPECT_EQ(tips->Answers[2], "To change an object's properties, click on it using the RIGHT MOUSE "
                              "BUTTON.\n\nA properties menu will appear.\n\nSelect the property "
                              "you wish to change from the properties menu.");
  d->Assistbutton->click();
  ASSERT_NE(tips->Form(), nullptr);
  EXPECT_TRUE(tips->Form()->isVisible());
}

TEST_F(Designer, SessionFromDrawingToDeleting) {
  // QV0001 and QV0002 already exist, so the name proposed below skips to QV0003.
  WriteFile(covers_ + "QV0001.FCS", "");
  WriteFile(covers_ + "QV0002.FCS", "");
  auto d = Open();
  TFaxCoverPanel &panel = d->Surface();
  // Each tool returns to the pointer once its object is placed.
  Draw(*d, d->DrawLabelButton, QPoint(40, 50));
  EXPECT_EQ(panel.PanelState(), psPointing);
  EXPECT_TRUE(d->Pointerbutton->isChecked());
  Draw(*d, d->FieldBoxButton, QPoint(40, 120));
  EXPECT_TRUE(d->Pointerbutton->isChecked());
  ASSERT_EQ(panel.ObjectCount(), 2);
  // The label's caption comes from the text the modal hook types.
  EXPECT_EQ(static_cast<TFaxCoverLabel *>(panel.Object(0))->Caption(), "Quarterly report");
  EXPECT_TRUE(d->ChangesMade);
  // With no file open yet, the Save button offers Save As.
  EXPECT_EQ(d->SaveButton->text(), "&Save As");

  saveAsName_ = "QV0003.FCS";
  saveAsDescription_ = "[Description]";
  d->SaveButton->click();
  EXPECT_EQ(proposedName_, "QV0003.FCS");
  EXPECT_EQ(proposedDescription_, "[Description]");
  const std::string path = covers_ + "QV0003.FCS";
  EXPECT_EQ(d->CurrentFile, path);
  EXPECT_FALSE(d->ChangesMade);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer - [Description]");
  EXPECT_TRUE(d->mnuSave->isEnabled());
  // The four files are what the writers make of the design directly.
  const std::string ref = qvtest::ScratchDir() + "ref.FCT";
  WriteCoverTemplate(panel, ref);
  MakeCoverPreview(ref);
  const std::vector<std::string> saved = Files("QV0003");
  EXPECT_TRUE(saved[0] == DesignBytes(panel));
  EXPECT_TRUE(saved[1] == ReadFile(ref));
  EXPECT_TRUE(saved[2] == ReadFile(qvtest::ScratchDir() + "ref.bmp"));
  // The description file is the description followed by CR LF.
  EXPECT_EQ(saved[3], "[Description]\r\n");
  EXPECT_FALSE(saved[1].empty());

  // A new design, then the recent entry brings the template back.
  d->New1->trigger();
  EXPECT_EQ(panel.ObjectCount(), 0);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer");
  QAction *recent = RecentEntry(*d, path);
  ASSERT_NE(recent, nullptr);
  recent->trigger();
  EXPECT_EQ(d->CurrentFile, path);
  // The reopened design must turn back into exactly the saved template bytes.
  EXPECT_TRUE(CoverTemplateBytes(CoverTemplateRecords(panel)) == saved[1]);

  // Saved at 120 %: the same files as at 100 %, and the zoom stays.
  d->mnuSave->trigger();
  const std::vector<std::string> at100 = Files("QV0003");
  EXPECT_TRUE(at100[1] == saved[1] && at100[2] == saved[2]);
  d->ZoomSpinnerUpClick();
  d->ZoomSpinnerUpClick();
  EXPECT_EQ(d->ZoomCaption->text(), "120%");
  d->mnuSave->trigger();
  EXPECT_TRUE(Files("QV0003") == at100);
  EXPECT_EQ(panel.ZoomPercent(), 120);

  // Delete takes all four files, the lower-case .bmp too.
  messages.Records.clear();
  toDelete_ = path;
  messages.Script(IDYES);
  d->Delete1->trigger();
  EXPECT_EQ(deleteDialog_, (std::vector<std::string>{"Delete Fax Cover Template File", covers_,
                                                     "Fax Cover Template (*.FCS)"}));
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Delete " + path + "?");
  EXPECT_EQ(messages.Boxes()[0].Caption, "CONFIRM");
  for (const char *ext : kFour)
    EXPECT_FALSE(fs::exists(covers_ + "QV0003" + ext)) << ext;
  // Deleting the files of the open template leaves the objects on the surface.
  EXPECT_EQ(panel.ObjectCount(), 2) << "the open design stays";

  // Not a design file: the message, and nothing goes.
  messages.Records.clear();
  // Picking an .FCT is refused by its extension, and the QV0001 design beside it is left alone.
  WriteFile(covers_ + "QV0001.FCT", "render");
  toDelete_ = covers_ + "QV0001.FCT";
  d->Delete1->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Must be a FCS (Fax Cover Template) file"});
  EXPECT_TRUE(fs::exists(covers_ + "QV0001.FCT"));
  EXPECT_TRUE(fs::exists(covers_ + "QV0001.FCS"));
  // A cancelled pick does nothing.
  messages.Records.clear();
  toDelete_.clear();
  d->Delete1->trigger();
  EXPECT_TRUE(messages.Records.empty());
}

TEST_F(Designer, OpenAndPreviewUseTheChooserOnCovers) {
  auto d = Open();
  SaveNewAs(*d, "QV0003.FCS", "Third");
  const std::string path = covers_ + "QV0003.FCS";
  d->New1->trigger();
  QString handed;
  chooser_ = [&](TPreviewCovers &c) {
    EXPECT_EQ(c.windowTitle(), "Select Fax Cover Template");
    EXPECT_TRUE(fs::equivalent(c.FileListBox1->Directory().toStdString(), covers_));
    handed = c.CurrentName;
    // Selects the first row and accepts, as though the user had picked it.
    c.FileListBox1->setCurrentRow(0);
    return 1;
  };
  d->Open1->trigger();
  // New closed the template, so no name is handed over for preselection.
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_EQ(d->CurrentFile, path);
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer - Third");
  // The open template is handed over for preselection; Cancel changes nothing.
  chooser_ = [&](TPreviewCovers &c) {
    handed = c.CurrentName;
    return 2;
  };
  d->Open1->trigger();
  EXPECT_EQ(handed.toStdString(), path);
  EXPECT_EQ(d->CurrentFile, path);
  // Browsing only.
  chooser_ = [&](TPreviewCovers &c) {
    EXPECT_EQ(c.windowTitle(), "Preview Fax Cover Templates");
    EXPECT_TRUE(c.Cancelbutton->isHidden());
    return 1;
  };
  d->CreateBMPfromFaxCoverSheet1->trigger();
  // Three chooser runs: two from Open and one from Preview.
  EXPECT_EQ(choosers_, 3);
  EXPECT_EQ(d->CurrentFile, path);
  EXPECT_FALSE(d->ChangesMade);
}

TEST_F(Designer, ExitWithYesAndACancelledSaveAsKeepsTheWindowAndTheChanges) {
  auto d = Open();
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  ASSERT_TRUE(d->ChangesMade);
  messages.Script(IDYES); // "Save changes?", then the save-as dialog is cancelled
  d->CloseButton->click();
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->ChangesMade);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Save changes?");
  EXPECT_EQ(messages.Boxes()[0].Caption, "Save");
  // The window manager's close asks the same.
  messages.Script(IDYES);
  d->close();
  EXPECT_TRUE(d->isVisible());
  messages.Script(IDNO);
  d->close();
  EXPECT_FALSE(d->isVisible());
  // Every scripted answer has been used.
  EXPECT_EQ(messages.PendingAnswers(), 0u);
}

TEST_F(Designer, NewAndOpenAskBeforeDroppingChanges) {
  auto d = Open();
  Draw(*d, d->DrawEllipseButton, QPoint(100, 100));
  messages.Script(IDNO);
  d->New1->trigger();
  EXPECT_EQ(d->Surface().ObjectCount(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Save changes?"});
  Draw(*d, d->DrawEllipseButton, QPoint(100, 100));
  messages.Script(IDYES); // the save-as dialog is cancelled: Open stops
  d->Open1->trigger();
  // The chooser never opened, because the cancelled save stopped Open first.
  EXPECT_EQ(choosers_, 0);
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
  EXPECT_TRUE(d->ChangesMade);
  // Yes followed by a cancelled Save As also stops New, so the ellipse stays.
  messages.Script(IDYES);
  d->New1->trigger();
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
}

TEST_F(Designer, ADamagedDesignShowsTheMessageAndWhatCouldBeRead) {
  auto d = Open();
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  Draw(*d, d->DrawEllipseButton, QPoint(200, 200));
  Draw(*d, d->DrawLinebutton, QPoint(300, 300));
  const std::string path = covers_ + "BROKEN.FCS";
  d->SaveLabelFile(path, "Broken");
  std::string bytes = ReadFile(path);
  bytes.resize(bytes.size() - 20); // the last object cut short
  WriteFile(path, bytes);
  // No drops the three objects so that the surface starts empty before the damaged file is read.
  messages.Script(IDNO);
  d->New1->trigger();
  messages.Records.clear();
  d->OpenLabelFile(path);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"Unable to open " + path +
                                     ". Possibly corrupted, posibly not a Tavrelo file"});
  // The two objects before the cut one are read and kept on the surface.
  EXPECT_EQ(d->Surface().ObjectCount(), 2);
  // The damaged file is not taken as the open template or added to the recent list, so no later
  // Save can write over it.
  EXPECT_TRUE(d->CurrentFile.empty());
  EXPECT_TRUE(d->RecentFiles->Items.isEmpty());
  // Save becomes Save As; the damaged file stays as it is.
  Draw(*d, d->DrawRectanglebutton, QPoint(400, 400));
  EXPECT_EQ(d->SaveButton->text(), "&Save As");
  EXPECT_FALSE(d->mnuSave->isEnabled());
  // With no file open, Save falls through to Save As, which the hook cancels because saveAsName_
  // is empty.
  d->mnuSaveClick();
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(Designer, ASettingsFileThatCannotBeWrittenKeepsTheTemplateOpen) {
  auto d = Open();
  SaveNewAs(*d, "OPEN.FCS", "Open");
  d->New1->trigger();
  // QV.INI cannot be replaced: a folder stands in its place.
  fs::remove(app::GetIniFileName());
  fs::create_directory(app::GetIniFileName());
  messages.Records.clear();
  d->OpenLabelFile(covers_ + "OPEN.FCS");
  ASSERT_EQ(messages.Boxes().size(), 1u);
  // The single box uses the stop icon, and the template is still opened with its title.
  EXPECT_EQ(messages.Boxes()[0].Flags & platform::MB_ICONMASK, platform::MB_ICONSTOP);
  EXPECT_EQ(d->CurrentFile, covers_ + "OPEN.FCS");
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer - Open");
}

// Run by the next test in a child process of its own: opens the template
// named by QV_SAVE_CHILD, adds an object and saves with files limited to 8 kB.
TEST_F(Designer, SaveInAChildWithAFileLimit) {
  // Without the variable this test only skips; the parent test sets it.
  const char *path = std::getenv("QV_SAVE_CHILD");
  if (!path || !*path)
    GTEST_SKIP() << "started by AFailedWriteLeavesTheOldFilesAsTheyWere";
  auto d = Open();
  d->OpenLabelFile(path);
  ASSERT_EQ(d->Surface().ObjectCount(), 1);
  Draw(*d, d->DrawLabelButton, QPoint(40, 300));
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  // Soft limit of 8192 bytes per file, with no hard limit.
  rlimit limit{8192, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The preview is far larger than the limit: the save stops while staging.
  EXPECT_THROW(d->SaveLabelFile(path, "Changed"), platform::EInOutError);
}

TEST_F(Designer, AFailedWriteLeavesTheOldFilesAsTheyWere) {
  auto d = Open();
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  const std::string path = covers_ + "KEEP.FCS";
  d->SaveLabelFile(path, "Kept");
  const std::vector<std::string> before = Files("KEEP");
  // The variable is set only while the child starts, so the child inherits it and this process
  // runs on without it.
  setenv("QV_SAVE_CHILD", path.c_str(), 1);
  qvtest::Child child({"/proc/self/exe", "--gtest_filter=Designer.SaveInAChildWithAFileLimit"},
                      qvtest::ScratchDir() + "child.txt");
  unsetenv("QV_SAVE_CHILD");
  // Exit code 0 and the PASSED line show that the child ran its test rather than skipping it, and
  // that the save threw as expected.
  EXPECT_EQ(child.Wait(60000), 0) << ReadFile(qvtest::ScratchDir() + "child.txt");
  EXPECT_NE(ReadFile(qvtest::ScratchDir() + "child.txt").find("[  PASSED  ] 1 test"),
            std::string::npos);
  // The failed save left the four old files byte for byte as they were.
  EXPECT_TRUE(Files("KEEP") == before);
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(covers_))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"KEEP.DES", "KEEP.FCS", "KEEP.FCT", "KEEP.bmp"}))
      << "no staged files are left behind";
}

TEST_F(Designer, SaveWithoutDescriptionFileSavesThePlaceholder) {
  auto d = Open();
  SaveNewAs(*d, "MINE.FCS", "Mine");
  ASSERT_EQ(ReadFile(covers_ + "MINE.DES"), "Mine\r\n");
  // With the .DES gone, Save writes the placeholder description.
  fs::remove(covers_ + "MINE.DES");
  d->mnuSave->trigger();
  EXPECT_EQ(ReadFile(covers_ + "MINE.DES"), "[description]\r\n");
  // Save As on an open template proposes its name and description.
  saveAsName_.clear();
  d->mnuSaveAs->trigger();
  EXPECT_EQ(proposedName_, "MINE.FCS");
  EXPECT_EQ(proposedDescription_, "[description]");
}

TEST_F(Designer, SaveAsRefusesANameThatLeavesTheFolder) {
  auto d = Open();
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  // A name that climbs out of the folder, a nine-letter base name and a non-.FCS extension; Save
  // As refuses each one.
  for (const char *name : {"../X.FCS", "LONGNAME1.FCS", "A.FCT"}) {
    saveAsName_ = name;
    saveAsDescription_ = "x";
    EXPECT_FALSE(d->mnuSaveAsClick()) << name;
  }
  EXPECT_TRUE(d->ChangesMade);
  EXPECT_TRUE(d->CurrentFile.empty());
  // Nothing named X.FCS appeared in the application folder.
  EXPECT_FALSE(fs::exists(platform::GetAppDir() + "X.FCS"));
}

TEST_F(Designer, EveryProposedNameTakenLeavesTheNameEmpty) {
  // Taking every name from QV0000 to QV9999 leaves no name to propose, so the field stays empty
  // and OK stays disabled.
  for (int i = 0; i < 10000; ++i) {
    char name[20]; // room for any int, so GCC sees no truncation
    std::snprintf(name, sizeof name, "QV%04d.FCS", i);
    WriteFile(covers_ + name, "");
  }
  auto d = Open();
  d->mnuSaveAs->trigger();
  EXPECT_EQ(proposedName_, "");
  EXPECT_FALSE(okEnabled_);
  // QV0000 comes last.
  fs::remove(covers_ + "QV0000.FCS");
  d->mnuSaveAs->trigger();
  EXPECT_EQ(proposedName_, "QV0000.FCS");
}

TEST_F(Designer, SaveAndCancelFollowTheChanges) {
  auto d = Open();
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  EXPECT_TRUE(d->SaveButton->isVisible());
  EXPECT_TRUE(d->CancelButton->isVisible());
  // Escape presses Cancel while it shows.
  messages.Script(IDNO);
  QTest::keyClick(KeyTarget(*d), Qt::Key_Escape);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].Text, "Cancel all changes?");
  EXPECT_EQ(messages.Boxes()[0].Caption, "CANCEL");
  EXPECT_TRUE(d->ChangesMade);
  messages.Script(IDYES);
  d->CancelButton->click();
  EXPECT_EQ(d->Surface().ObjectCount(), 0);
  EXPECT_FALSE(d->SaveButton->isVisible());
  EXPECT_FALSE(d->CancelButton->isVisible());
  // Without Cancel, Escape does nothing, and never closes the window.
  messages.Records.clear();
  // Once Cancel is hidden, Escape shows no box and leaves the window open.
  QTest::keyClick(KeyTarget(*d), Qt::Key_Escape);
  EXPECT_TRUE(messages.Records.empty());
  EXPECT_TRUE(d->isVisible());
  // With a template open, Save and Cancel bring its saved state back.
  Draw(*d, d->DrawRectanglebutton, QPoint(100, 100));
  saveAsName_ = "ONE.FCS";
  saveAsDescription_ = "One";
  d->SaveButton->click();
  Draw(*d, d->DrawRectanglebutton, QPoint(300, 300));
  EXPECT_EQ(d->SaveButton->text(), "&Save");
  messages.Script(IDYES);
  // Cancelling with a template open goes back to its saved single rectangle and keeps its title.
  d->CancelButton->click();
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer - One");
}

TEST_F(Designer, KeypadZoomsInStepsWithinItsLimits) {
  auto d = Open();
  // Six steps from 100 would reach 160, but zoom stops at 150; the page becomes 768 × 1.5 = 1152
  // pixels wide.
  for (int i = 0; i < 6; ++i)
    QTest::keyRelease(KeyTarget(*d), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(d->ZoomCaption->text(), "150%");
  EXPECT_EQ(d->LabelPanel->width(), 1152);
  QTest::keyRelease(KeyTarget(*d), Qt::Key_Plus); // not the keypad
  EXPECT_EQ(d->ZoomCaption->text(), "150%");
  // Eleven steps down from 150 would reach 40, but zoom stops at 50; one spinner step then gives
  // 60.
  for (int i = 0; i < 11; ++i)
    QTest::keyRelease(KeyTarget(*d), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(d->ZoomCaption->text(), "50%");
  d->ZoomSpinnerUpClick();
  EXPECT_EQ(d->ZoomCaption->text(), "60%");
  EXPECT_FALSE(d->ChangesMade) << "zooming changes no design";
}

TEST_F(Designer, PageKeysScrollThePage) {
  auto d = Open();
  QScrollBar *bar = d->ScrollBox1->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QTest::keyClick(KeyTarget(*d), Qt::Key_PageDown);
  // Page Down moves by the bar's single step, and Page Up moves back by the same amount.
  EXPECT_EQ(bar->value(), bar->singleStep());
  QTest::keyClick(KeyTarget(*d), Qt::Key_End);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::keyClick(KeyTarget(*d), Qt::Key_PageUp);
  EXPECT_EQ(bar->value(), bar->maximum() - bar->singleStep());
  QTest::keyClick(KeyTarget(*d), Qt::Key_Home);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(Designer, DefaultFontComesFromAndGoesToTheSettings) {
  WriteFile(app::GetIniFileName(),
            "[CD Default Font]\nName=Times New Roman\nSize=12\nBold=1\nItalic=0\n");
  auto d = Open();
  // The menu caption lists the name, the size and then bold when it is set.
  EXPECT_EQ(d->mnuDefaultFont->text(), "Default Font: Times New Roman, 12 pt , bold");
  EXPECT_EQ(d->Surface().Font.Size(), 12);
  // New objects take it.
  Draw(*d, d->DrawMessageButton, QPoint(50, 50));
  EXPECT_EQ(static_cast<TFaxCoverMessage *>(d->Surface().Object(0))->Font.Name, "Times New Roman");
  TObjectFont chosen;
  chosen.Name = "Arial";
  chosen.SetSize(9);
  chosen.Italic = true;
  chosen.Underline = true;
  // The chosen font is italic and underlined; the caption shows only italic, but the settings keep
  // Underline too.
  font_ = chosen;
  d->mnuDefaultFont->trigger();
  EXPECT_EQ(d->mnuDefaultFont->text(), "Default Font: Arial, 9 pt , italic");
  platform::TMemIniFile ini(app::GetIniFileName());
  EXPECT_EQ(ini.ReadString("CD Default Font", "Name", ""), "Arial");
  EXPECT_EQ(ini.ReadInteger("CD Default Font", "Size", 0), 9);
  EXPECT_FALSE(ini.ReadBool("CD Default Font", "Bold", true));
  EXPECT_TRUE(ini.ReadBool("CD Default Font", "Italic", false));
  EXPECT_TRUE(ini.ReadBool("CD Default Font", "Underline", false));
}

TEST_F(Designer, FirstActivationReopensTheLatestTemplate) {
  {
    auto first = Open();
    SaveNewAs(*first, "LATEST.FCS", "Latest one");
    // With nothing unsaved, Close closes at once and writes the placement, the font and the recent
    // list.
    first->CloseButton->click();
  }
  // Closing kept the placement, the default font and the recent list.
  platform::TMemIniFile ini(app::GetIniFileName());
  EXPECT_TRUE(ini.SectionExists("TCoverDesMainScreen_Placement"));
  EXPECT_EQ(ini.ReadString("CD Default Font", "Name", ""), "Arial");
  // The recent list holds one key, for the one template saved.
  EXPECT_EQ(ini.ReadSection("CDMRU"), std::vector<std::string>{"F0"});
  auto d = Open();
  EXPECT_EQ(d->CurrentFile, covers_ + "LATEST.FCS");
  EXPECT_EQ(d->Surface().ObjectCount(), 1);
  EXPECT_EQ(d->windowTitle(), "Cover Sheet Template Designer - Latest one");
  EXPECT_FALSE(d->ChangesMade);
  // A recent entry whose file has gone.
  const std::string path = covers_ + "LATEST.FCS";
  fs::remove(path);
  ASSERT_NE(RecentEntry(*d, path), nullptr);
  RecentEntry(*d, path)->trigger();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{path + " no longer exists"});
}

} // namespace
