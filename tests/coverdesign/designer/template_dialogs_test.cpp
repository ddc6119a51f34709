// "Save Template As", the template chooser and the sender information dialog:
// their checks, selections, limits and texts that fit.
#include "app/app_utils.h"
#include "coverdesign/ui/file_list_box.h"
#include "coverdesign/ui/get_sender_info.h"
#include "coverdesign/ui/preview_covers.h"
#include "coverdesign/ui/save_template_as.h"
#include "platform/ini_file.h"
#include "tests/coverdesign/designer/support/designer_fixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace coverdesign;

namespace {

QImage Picture(QColor colour) {
  // A 40 x 52 image of one colour, so a check of pixel (0, 0) tells which template's picture is
  // shown.
  QImage image(40, 52, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

QStringList Entries(const TFileListBox &list) {
  QStringList names;
  for (int i = 0; i < list.count(); ++i)
    names << list.item(i)->text();
  return names;
}

using TemplateDialogsTest = qvtest::DesignerTest;

// The cases mark the rules: a non-empty description, a base name of at most 8 characters (LONGNAME
// passes, LONGNAME1 fails) that starts with a letter or underscore and holds no hyphen, path or
// non-ASCII letter, and the extension .FCS in any case.
TEST_F(TemplateDialogsTest, SaveAsAcceptsOnlyTemplateNamesWithADescription) {
  struct Case {
    const char *name;
    const char *description;
    bool accepted;
  } cases[] = {
      {"QV0001.FCS", "", false},
      {"QV0001.FCS", "Cover", true},
      {"1COVER.FCS", "d", false},
      {"MY-COVER.FCS", "d", false},
      {"LONGNAME1.FCS", "d", false},
      {"LONGNAME.FCS", "d", true},
      {"_X.fcs", "d", true},
      {".FCS", "d", false},
      {"QV0001.FCT", "d", false},
      {"../X.FCS", "d", false},
      {"", "d", false},
      {"ÄB.FCS", "d", false},
  };
  for (const Case &c : cases) {
    // Each case gets a new dialog, so no text carries over from an earlier one.
    TSaveTemplateAs dialog;
    EXPECT_FALSE(dialog.OKButton->isEnabled()) << "disabled at first";
    dialog.TemplateName->setText(QString::fromUtf8(c.name));
    dialog.TemplateDescription->setText(c.description);
    EXPECT_EQ(dialog.OKButton->isEnabled(), c.accepted) << c.name << " / " << c.description;
    // Clicking OK ends the dialog with result 1 only when the name is accepted; otherwise the
    // result stays 0.
    dialog.OKButtonClick();
    EXPECT_EQ(dialog.result(), c.accepted ? 1 : 0) << c.name;
  }
}

TEST_F(TemplateDialogsTest, SaveAsListClickTakesNameAndDescription) {
  const std::string dir = CoversDir();
  MakeTemplate(dir, "QV0002", nullptr, nullptr);
  MakeTemplate(dir, "qv0001", "First cover", nullptr);
  TSaveTemplateAs dialog;
  dialog.FileListBox1->SetDirectory(QString::fromStdString(dir));
  // The listing is sorted regardless of case, so "qv0001" comes before "QV0002".
  ASSERT_EQ(Entries(*dialog.FileListBox1), QStringList({"qv0001.FCS", "QV0002.FCS"}));
  dialog.TemplateDescription->setText("[Description]");

  dialog.FileListBox1->setCurrentRow(0);
  EXPECT_EQ(dialog.TemplateName->text(), "qv0001.FCS");
  // The description comes from the .DES, without the CRLF that MakeTemplate writes.
  EXPECT_EQ(dialog.TemplateDescription->text(), "First cover");
  EXPECT_TRUE(dialog.OKButton->isEnabled()) << "ready to overwrite";
  dialog.FileListBox1->setCurrentRow(1);
  EXPECT_EQ(dialog.TemplateName->text(), "QV0002.FCS");
  // QV0002 has no .DES, so the previous description stays.
  EXPECT_EQ(dialog.TemplateDescription->text(), "First cover") << "no .DES: kept";

  dialog.Helpbutton->click();
  dialog.Cancelbutton->click();
  // Help records context 50001, and Cancel ends the dialog with result 2.
  EXPECT_EQ(help.Contexts, std::vector<int>({50001}));
  EXPECT_EQ(dialog.result(), 2);
}

TEST_F(TemplateDialogsTest, ChooserPreselectsTheOpenTemplateFromItsFullPath) {
  const std::string dir = CoversDir();
  const QImage red = Picture(Qt::red);
  for (const char *base : {"QV0001", "QV0002", "qv0003", "QV0004"})
    MakeTemplate(dir, base, base, &red);
  TPreviewCovers chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(dir));
  // The name is given as a full path in another letter case; it still matches qv0003.FCS, and
  // after showing CurrentName holds the listed bare name.
  chooser.CurrentName = QString::fromStdString(dir + "QV0003.FCS");
  chooser.show();
  EXPECT_EQ(chooser.FileListBox1->currentItem()->text(), "qv0003.FCS");
  EXPECT_EQ(chooser.FileListBox1->FileName(), QString::fromStdString(dir + "qv0003.FCS"));
  EXPECT_EQ(chooser.CurrentName, "qv0003.FCS");
  EXPECT_EQ(chooser.DescriptionPanel->text(), "qv0003");
  EXPECT_EQ(chooser.Image1->pixmap().toImage().pixel(0, 0), QColor(Qt::red).rgb());
  EXPECT_TRUE(messages.Records.empty());

  chooser.OKButtonClick();
  EXPECT_EQ(chooser.result(), 1);
  platform::TMemIniFile ini(app::GetIniFileName());
  // Closing with OK writes the window placement into the named INI section.
  EXPECT_TRUE(ini.SectionExists("TPreviewCovers_Placement")) << "placement saved on closing";
}

TEST_F(TemplateDialogsTest, ChooserWithoutAMatchSelectsTheFirstAndAnEmptyFolderNothing) {
  const std::string dir = CoversDir();
  // Runs once with an empty Covers/ and once with a folder that does not exist: nothing is
  // selected, OK only beeps and leaves the chooser open, and Cancel gives 2.
  for (const std::string &folder : {dir, dir + "missing/"}) {
    TPreviewCovers chooser;
    chooser.FileListBox1->SetDirectory(QString::fromStdString(folder));
    chooser.show();
    EXPECT_EQ(chooser.FileListBox1->FileName(), "");
    const int beeps = messages.BeepCount();
    chooser.OKButtonClick();
    EXPECT_EQ(messages.BeepCount(), beeps + 1);
    EXPECT_TRUE(chooser.isVisible()) << "Ok only beeps";
    chooser.CancelbuttonClick();
    EXPECT_EQ(chooser.result(), 2);
  }
  EXPECT_TRUE(messages.Boxes().empty());
  const QImage red = Picture(Qt::red);
  MakeTemplate(dir, "B", "b", &red);
  MakeTemplate(dir, "a", "a", &red);
  TPreviewCovers chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(dir));
  chooser.CurrentName = "GONE.FCS";
  chooser.show();
  // With no match for CurrentName, the first entry in case-insensitive order, "a.FCS", is
  // selected.
  EXPECT_EQ(chooser.FileListBox1->currentItem()->text(), "a.FCS");
}

TEST_F(TemplateDialogsTest, ChooserKeepsWhatItCannotReplace) {
  const std::string dir = CoversDir();
  const QImage red = Picture(Qt::red);
  MakeTemplate(dir, "A", "Described", &red);
  MakeTemplate(dir, "B", nullptr, &red);
  MakeTemplate(dir, "C", "Third", nullptr);
  WriteFile(dir + "D.FCS", "design");
  WriteFile(dir + "D.bmp", "not a picture");
  TPreviewCovers chooser;
  chooser.FileListBox1->SetDirectory(QString::fromStdString(dir));
  chooser.show();
  ASSERT_EQ(chooser.DescriptionPanel->text(), "Described");

  chooser.FileListBox1->setCurrentRow(1);
  // B has a picture but no .DES, so the description stays A's while CurrentName moves on to B.
  EXPECT_EQ(chooser.DescriptionPanel->text(), "Described") << "B has no .des";
  EXPECT_EQ(chooser.CurrentName, "B.FCS");
  EXPECT_TRUE(messages.Records.empty());

  chooser.FileListBox1->setCurrentRow(2);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  // C has no .bmp: a single box says so, the previous picture stays and the description is still
  // updated.
  EXPECT_EQ(messages.Boxes()[0].Text, "Image not available");
  EXPECT_EQ(chooser.Image1->pixmap().toImage().pixel(0, 0), QColor(Qt::red).rgb());
  EXPECT_EQ(chooser.DescriptionPanel->text(), "Third");

  chooser.FileListBox1->setCurrentRow(3);
  // D's .bmp cannot be read as an image; no box is shown and the previous picture stays.
  EXPECT_EQ(messages.Boxes().size(), 1u) << "a damaged picture is passed over quietly";
  EXPECT_EQ(chooser.Image1->pixmap().toImage().pixel(0, 0), QColor(Qt::red).rgb());
}

TEST_F(TemplateDialogsTest, ChooserHelpFollowsItsUseAndTheMaskIsAParameter) {
  const std::string dir = CoversDir();
  for (const char *name : {"b.FCT", "A.fct", "c.FCS", "d.FCT.bak"})
    WriteFile(dir + name, "x");
  TPreviewCovers opening;
  EXPECT_EQ(opening.windowTitle(), "Select Fax Cover Template");
  opening.Helpbutton->click();
  // Browsing changes the title, hides Cancel and uses help context 50003, where the opening
  // chooser uses 50002.
  TPreviewCovers browsing(nullptr, "*.FCT");
  browsing.SetBrowsing();
  EXPECT_EQ(browsing.windowTitle(), "Preview Fax Cover Templates");
  EXPECT_TRUE(browsing.Cancelbutton->isHidden());
  browsing.Helpbutton->click();
  EXPECT_EQ(help.Contexts, std::vector<int>({50002, 50003}));

  browsing.FileListBox1->SetDirectory(QString::fromStdString(dir));
  // The mask matches the extension regardless of case and only at the end of the name, so c.FCS
  // and d.FCT.bak are left out.
  EXPECT_EQ(Entries(*browsing.FileListBox1), QStringList({"A.fct", "b.FCT"}));
}

TEST_F(TemplateDialogsTest, SenderInfoLimitsItsFields) {
  TGetSenderInfo dialog;
  EXPECT_EQ(dialog.windowTitle(), "Sender Information");
  const std::pair<QLineEdit *, int> limits[] = {
      {dialog.Name, 35}, {dialog.Company, 35}, {dialog.FaxNumber, 20}, {dialog.Voicenumber, 20}};
  for (auto [edit, limit] : limits) {
    // Typing 50 characters leaves exactly the limit: 35 for the name and company, 20 for the two
    // numbers.
    QTest::keyClicks(edit, QString(50, 'x'));
    EXPECT_EQ(edit->text().size(), limit) << edit->objectName().toStdString();
  }
  dialog.OKButton->click();
  EXPECT_EQ(dialog.result(), 1);
  dialog.Cancelbutton->click();
  EXPECT_EQ(dialog.result(), 2);
}

// Offscreen with the Arial-compatible fonts: every caption fits its control.
TEST_F(TemplateDialogsTest, TextsFitTheirControls) {
  TPreviewCovers chooser;
  TSaveTemplateAs saveAs;
  TGetSenderInfo sender;
  for (QDialog *dialog : std::initializer_list<QDialog *>{&chooser, &saveAs, &sender}) {
    dialog->show();
    // Labels that wrap or are empty are skipped; each other label must be wide enough for its text
    // and lie inside the dialog.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
      if (label->wordWrap() || label->text().isEmpty())
        continue;
      EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
      EXPECT_TRUE(dialog->rect().contains(QRect(label->mapTo(dialog, QPoint()), label->size())))
          << label->objectName().toStdString();
    }
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
      EXPECT_LE(button->sizeHint().width(), button->width()) << button->objectName().toStdString();
  }
  const QLabel *rules = saveAs.InvalidFileName;
  // InvalidFileName is checked by height instead: at its width, the wrapped text must fit its
  // height.
  EXPECT_LE(rules->heightForWidth(rules->width()), rules->height());
}

} // namespace
