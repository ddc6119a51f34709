// The designer's File commands: new, open, save, save as, delete, preview,
// cancel and the default font, with the template files and preferences.
#include "coverdesign/cover_des_files.h"
#include "coverdesign/object_filer.h"
#include "coverdesign/qt/cover_sheet.h"
#include "coverdesign/qt/design_surface_widget.h"
#include "coverdesign/template_files.h"
#include "coverdesign/ui/cover_des_main_screen.h"
#include "coverdesign/ui/file_list_box.h"
#include "coverdesign/ui/mru_file_list.h"
#include "coverdesign/ui/preview_covers.h"
#include "coverdesign/ui/save_template_as.h"

#include "platform/ini_file.h"
#include "platform/message_service.h"
#include "platform/program_files.h"
#include "platform/qt/qt_center_form.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace coverdesign {
namespace {

constexpr const char *kFontSection = "CD Default Font";

// Returns the dot and what follows it in upper case, for example "dir/a.fcs" gives ".FCS"; a dot
// before the last slash, as in "dir.x/a", gives "".
std::string UpperExtension(const std::string &path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  std::string ext = path.substr(dot);
  // The lambda takes unsigned char, so bytes above 0x7F reach toupper as values it accepts rather
  // than as negative chars.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return ext;
}

// Runs fn; a failure goes to the default error display. False when it failed.
template <class F> bool Reported(F &&fn) {
  try {
    fn();
    return true;
  } catch (const std::exception &e) {
    platform::ShowErrorMessage(e.what());
    return false;
  }
}

// Restores the surface's zoom when the scope ends.
class TZoomAtOne {
public:
  // Runs the scope at 100 percent; the destructor brings back the earlier zoom, even when an
  // exception leaves the scope.
  explicit TZoomAtOne(TDesignSurfaceWidget &surface)
      : surface_(surface), zoom_(surface.Panel().ZoomPercent()) {
    if (zoom_ != 100)
      surface_.SetZoom(100);
  }
  ~TZoomAtOne() {
    if (zoom_ != 100)
      surface_.SetZoom(zoom_);
  }
  TZoomAtOne(const TZoomAtOne &) = delete;
  TZoomAtOne &operator=(const TZoomAtOne &) = delete;

private:
  TDesignSurfaceWidget &surface_;
  int zoom_;
};

} // namespace

std::string TCoverDesMainScreen::CoversDir() const {
  // The designer makes sure the folder is there (with the ready template
  // when it is new).
  try {
    // A failure to create the folder is ignored, and the folder's name is returned all the same.
    platform::CreateCoversDir();
  } catch (const std::exception &) {
  }
  return platform::GetCoversDir();
}

std::string TCoverDesMainScreen::GetDescript(const std::string &fileName) {
  // For "covers/T1.FCS", reads the first line of "covers/T1.DES" in whatever letter case it
  // exists.
  return ReadDescription(SiblingFile(fileName, ".DES"));
}

// ---- changes and captions ----

void TCoverDesMainScreen::SetChangesMade(bool value) {
  ChangesMade = value;
  CancelButton->setVisible(value);
  // The button reads "&Save As" while the design has no file, matching what SaveButtonClick will
  // do.
  SaveButton->setText(CurrentFile.empty() ? QStringLiteral("&Save As") : QStringLiteral("&Save"));
  mnuSave->setEnabled(!CurrentFile.empty());
  SaveButton->setVisible(value);
}

void TCoverDesMainScreen::SetButtons() {
  mnuSave->setEnabled(!CurrentFile.empty());
  setWindowTitle(Description.empty() ? QStringLiteral("Cover Sheet Template Designer")
                                     : QStringLiteral("Cover Sheet Template Designer - ") +
                                           QString::fromStdString(Description));
}

bool TCoverDesMainScreen::CheckSaveNeeded() {
  // True, meaning go on, when there are no changes or the user declines to save; otherwise the
  // save's own result.
  if (!ChangesMade || !platform::AskYesNo("Save changes?", "Save"))
    return true;
  // A cancelled or failed save keeps the design and its changes: the caller
  // stops.
  if (CurrentFile.empty())
    return mnuSaveAsClick();
  return mnuSaveClick();
}

// ---- preferences ----

void TCoverDesMainScreen::LoadPreferences() {
  Reported([&] {
    platform::TMemIniFile ini(platform::GetIniFileName());
    // The font is changed on a copy and stored only after every read has succeeded, so a failure
    // leaves the surface font as it was.
    TObjectFont font = Surface().Font;
    font.Name = ini.ReadString(kFontSection, "Name", "Arial");
    font.SetSize(ini.ReadInteger(kFontSection, "Size", 10));
    font.Bold = ini.ReadBool(kFontSection, "Bold", false);
    font.Italic = ini.ReadBool(kFontSection, "Italic", false);
    font.Underline = ini.ReadBool(kFontSection, "Underline", false);
    Surface().Font = font;
  });
}

// Exceptions pass to the caller, which wraps this call in Reported.
void TCoverDesMainScreen::SavePreferences() {
  platform::TMemIniFile ini(platform::GetIniFileName());
  const TObjectFont &font = Surface().Font;
  ini.WriteString(kFontSection, "Name", font.Name);
  ini.WriteInteger(kFontSection, "Size", font.Size());
  ini.WriteBool(kFontSection, "Bold", font.Bold);
  ini.WriteBool(kFontSection, "Italic", font.Italic);
  ini.WriteBool(kFontSection, "Underline", font.Underline);
  ini.UpdateFile();
}

void TCoverDesMainScreen::SetDefaultFontCaption() {
  const TObjectFont &font = Surface().Font;
  // For Arial 10 bold this gives "Default Font: Arial, 10 pt , bold"; underline is not shown.
  std::string caption = "Default Font: " + font.Name + ", " + std::to_string(font.Size()) + " pt ";
  if (font.Bold)
    caption += ", bold";
  if (font.Italic)
    caption += ", italic";
  mnuDefaultFont->setText(QString::fromStdString(caption));
}

void TCoverDesMainScreen::mnuDefaultFontClick() {
  // Cancelling the font dialog keeps the old font, but the caption is refreshed and the
  // preferences are saved either way.
  if (auto chosen = services_.chooseFont(Surface().Font, true, this))
    Surface().Font = *chosen;
  SetDefaultFontCaption();
  Reported([&] { SavePreferences(); });
}

// ---- files ----

void TCoverDesMainScreen::OpenLabelFile(const std::string &fileName) {
  bool readFailed = false;
  {
    // This scope ends before FitPage, so the zoom is already restored when FitPage runs.
    TZoomAtOne atOne(*LabelPanel);
    Busy = true;
    TFaxCoverPanel &panel = Surface();
    panel.ClearAll();
    try {
      TKLabelObjectFiler().LoadFromFile(panel, fileName);
    } catch (const std::exception &) {
      readFailed = true; // the objects read before the damage stay
    }
    // Objects are hooked even after a failed read, covering those read before the damage.
    panel.HookAllObjects();
    if (readFailed) {
      // Not made current: a Save must not overwrite the damaged file with
      // what could be read of it.
      CurrentFile.clear();
      Description.clear();
      platform::InfoBox("Unable to open " + fileName +
                        ". Possibly corrupted, posibly not a Tavrelo file");
    } else {
      CurrentFile = fileName;
      RecentFiles->AddItem(QString::fromStdString(fileName));
      // A failure to save the recent list is reported, and the file stays open.
      Reported([&] { RecentFiles->SaveToIni(); });
    }
    SetChangesMade(false);
    LetMessagesRun();
    Busy = false;
    SetButtons();
  }
  FitPage();
  if (!CurrentFile.empty()) {
    // The description is read only for a file that opened; after a failure the title stays without
    // one.
    Description = GetDescript(CurrentFile);
    SetButtons();
  }
  LetMessagesRun();
  LabelPanel->update();
}

void TCoverDesMainScreen::SaveLabelFile(const std::string &fileName,
                                        const std::string &description) {
  TZoomAtOne atOne(*LabelPanel);
  TFaxCoverPanel &panel = Surface();
  panel.PurgeOutside();
  // Everything is made in full before the first file is replaced.
  const size_t slash = fileName.rfind('/');
  // Staged in the template's own folder, or "." when the name has no folder.
  TTemplateFileStage stage(slash == std::string::npos ? "." : fileName.substr(0, slash));
  std::vector<TKGraphicControl *> objects;
  for (const auto &o : panel.Objects())
    objects.push_back(o.get());
  const std::string fct = SiblingFile(fileName, ".FCT");
  // Four files are staged: the object list under fileName, the .FCT render records, the .bmp
  // picture and the .DES description.
  stage.Add(fileName, TKLabelObjectFiler::ListBytes(objects));
  stage.Add(fct, CoverTemplateBytes(CoverTemplateRecords(panel)));
  // The picture is drawn from the new render file.
  stage.AddWritten(SiblingFile(fileName, ".bmp"), MakeCoverPreview(stage.StagedPath(fct)));
  stage.Add(SiblingFile(fileName, ".DES"), DescriptionBytes(description));
  stage.Commit();
  LetMessagesRun();
}

bool TCoverDesMainScreen::mnuSaveClick() {
  Surface().PurgeOutside();
  if (CurrentFile.empty()) {
    platform::MessageBeep(0);
    return false;
  }
  // The description is read again from the .DES file so that a save keeps it; an empty one becomes
  // "[description]".
  std::string description = GetDescript(CurrentFile);
  if (description.empty())
    description = "[description]";
  // On a failure ChangesMade stays set, so the changes are still offered for saving.
  if (!Reported([&] { SaveLabelFile(CurrentFile, description); }))
    return false;
  SetChangesMade(false);
  return true;
}

bool TCoverDesMainScreen::mnuSaveAsClick() {
  Surface().PurgeOutside();
  const std::string covers = CoversDir();
  TSaveTemplateAs dialog(this);
  dialog.FileListBox1->SetDirectory(QString::fromStdString(covers));
  if (CurrentFile.empty()) {
    dialog.TemplateName->setText(QString::fromStdString(ProposeTemplateName(covers)));
    dialog.TemplateDescription->setText(QStringLiteral("[Description]"));
  } else {
    const size_t slash = CurrentFile.rfind('/');
    // Only the file name after the last slash; with no slash the whole name is shown.
    dialog.TemplateName->setText(QString::fromStdString(CurrentFile.substr(slash + 1)));
    std::string description = GetDescript(CurrentFile);
    dialog.TemplateDescription->setText(
        QString::fromStdString(description.empty() ? std::string("[description]") : description));
  }
  bool saved = false;
  platform::CenterForm(&dialog);
  // Only a result of 1 from the dialog leads to a save.
  if (services_.runSaveAs(dialog) == 1) {
    const std::string name = dialog.TemplateName->text().toStdString();
    const std::string description = dialog.TemplateDescription->text().toStdString();
    // Checked again here: the name decides where the files go.
    if (!IsTemplateFileName(QString::fromStdString(name)) || description.empty()) {
      platform::MessageBeep(0);
    } else {
      const std::string path = covers + name;
      if (Reported([&] { SaveLabelFile(path, description); })) {
        // CurrentFile and Description change only after all files are written, so a failed save
        // keeps the earlier template current.
        CurrentFile = path;
        Description = description;
        SetChangesMade(false);
        RecentFiles->AddItem(QString::fromStdString(path));
        Reported([&] { RecentFiles->SaveToIni(); });
        saved = true;
      }
    }
  }
  // Called whether or not anything was saved, so the title and Save menu match CurrentFile.
  SetButtons();
  return saved;
}

void TCoverDesMainScreen::SaveButtonClick() {
  if (CurrentFile.empty())
    mnuSaveAsClick();
  else
    mnuSaveClick();
}

void TCoverDesMainScreen::New1Click() {
  if (!CheckSaveNeeded())
    return;
  CurrentFile.clear();
  Description.clear();
  Surface().ClearAll();
  SetChangesMade(false);
  LabelPanel->update();
  SetButtons();
}

void TCoverDesMainScreen::Open1Click() {
  if (!CheckSaveNeeded())
    return;
  TPreviewCovers chooser(this);
  chooser.FileListBox1->SetDirectory(QString::fromStdString(CoversDir()));
  chooser.CurrentName = QString::fromStdString(CurrentFile);
  platform::CenterForm(&chooser);
  if (services_.runChooser(chooser) == 1) {
    const std::string chosen = chooser.FileListBox1->FileName().toStdString();
    if (!chosen.empty()) {
      // CurrentFile is set before the open; OpenLabelFile clears it again if the file cannot be
      // read.
      CurrentFile = chosen;
      OpenLabelFile(CurrentFile);
    }
  }
  SetButtons();
}

void TCoverDesMainScreen::OpenRecentFile(QObject *, const std::string &fileName) {
  if (!CheckSaveNeeded())
    return;
  // The file is looked up in any letter case before opening; a missing file leaves the current
  // design in place.
  if (FindTemplateFile(fileName))
    OpenLabelFile(fileName);
  else
    platform::InfoBox(fileName + " no longer exists");
}

void TCoverDesMainScreen::Delete1Click() {
  const std::string path =
      services_
          .chooseFileToDelete(this, QStringLiteral("Delete Fax Cover Template File"),
                              QString::fromStdString(CoversDir()),
                              QStringLiteral("Fax Cover Template (*.FCS)"))
          .toStdString();
  if (path.empty())
    return;
  // The extension is compared in upper case, so ".fcs" is accepted too.
  if (UpperExtension(path) != ".FCS") {
    platform::InfoBox("Must be a FCS (Fax Cover Template) file");
    return;
  }
  // The question defaults to No, and only a Yes deletes the template's files.
  if (platform::AskYesNoDefaultNo("Delete " + path + "?", "CONFIRM"))
    DeleteTemplateFiles(path);
}

void TCoverDesMainScreen::CreateBMPfromFaxCoverSheet1Click() {
  TPreviewCovers preview(this);
  preview.SetBrowsing();
  preview.FileListBox1->SetDirectory(QString::fromStdString(CoversDir()));
  platform::CenterForm(&preview);
  // The chooser's result is ignored: this command only browses the covers.
  services_.runChooser(preview);
}

void TCoverDesMainScreen::CancelButtonClick() {
  if (!platform::AskYesNoDefaultNo("Cancel all changes?", "CANCEL"))
    return;
  // The surface is cleared and the file reloaded from disk; a design without a file is simply left
  // empty.
  Surface().ClearAll();
  if (!CurrentFile.empty())
    OpenLabelFile(CurrentFile);
  SetChangesMade(false);
  LabelPanel->update();
}

} // namespace coverdesign
