// The main window's quick cover-sheet fax commands.
#include "app_ui/main_screen.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "app/app_utils.h"
#include "app/cover_sheet_data.h"
#include "app/fax_records.h"
#include "app/qt/enter_edit.h"
#include "app/settings.h"
#include "app_ui/quick_fax_form.h"
#include "coverdesign/qt/cover_sheet.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/io_errors.h"
#include "platform/qt/modal_run.h"
#include "platform/qt/qt_center_form.h"

// The quick cover-sheet fax: "&New", "Add C&over" and "&Edit" of a fax with a
// cover page open the cover sheet editor, render its cover page into SEND/ and
// keep what was typed in the cover's data file beside it.
namespace app {
namespace {

std::string Field(const xbase::Table &table, const char *name) {
  return table.Current().Text(name);
}

void SetField(xbase::Table &table, const char *name, const QString &text) {
  table.FieldByName(name).SetAsString(text.toStdString());
}

QString Q(const std::string &text) { return QString::fromStdString(text); }

void RemoveQuietly(const std::string &path) {
  if (!path.empty())
    std::remove(path.c_str());
}

QCheckBox *TCreateEditQuickFax::*const kFlagBoxes[] = {
    &TCreateEditQuickFax::cUrgent, &TCreateEditQuickFax::cForReview,
    &TCreateEditQuickFax::cPleaseComment, &TCreateEditQuickFax::cPleaseReply,
    &TCreateEditQuickFax::cPleaseRecycle};

TCoverFlags FlagsOf(const TCreateEditQuickFax &editor) {
  TCoverFlags flags{};
  for (std::size_t i = 0; i < flags.size(); ++i)
    flags[i] = (editor.*kFlagBoxes[i])->isChecked();
  return flags;
}

// The template in Covers/, found in any letter case; a name that is not bare
// gives no file, which renders as a missing template.
std::string TemplatePath(const std::string &templateName) {
  const std::string bare = BareFileName(templateName);
  return bare.empty() ? std::string() : platform::ResolveFileNoCase(GetCoversDir(), bare);
}

// The template's name as its file in Covers/ spells it: the stored name may
// differ in letter case ("qv0001.fct" for QV0001.FCT).
std::string ShownTemplateName(const std::string &templateName) {
  const std::string bare = BareFileName(templateName);
  if (bare.empty())
    return templateName;
  std::optional<std::string> found;
  try {
    found = platform::FindFileNoCase(GetCoversDir(), bare);
  } catch (const std::exception &) {
  }
  return found ? BareFileName(*found) : templateName;
}

coverdesign::TCoverValues CoverValues(const TCreateEditQuickFax &editor) {
  coverdesign::TCoverValues v;
  v.Date = platform::LongDateToStr();
  v.Time = platform::TimeToStr();
  v.Regarding = editor.Regarding->text().toStdString();
  v.Recipient = editor.Recipient->text().toStdString();
  v.RecipientFax = editor.RecipientFax->text().toStdString();
  v.Sender = AppSettings.UserName;
  v.SenderCompany = AppSettings.UserCompany;
  v.SenderFax = AppSettings.UserFax;
  v.SenderVoice = AppSettings.UserVoice;
  const TCoverFlags flags = FlagsOf(editor);
  v.Urgent = flags[0];
  v.ForReview = flags[1];
  v.PleaseComment = flags[2];
  v.PleaseReply = flags[3];
  v.PleaseRecycle = flags[4];
  return v;
}

std::vector<std::string> MessageOf(const TCreateEditQuickFax &editor) {
  std::vector<std::string> lines;
  for (const QString &line : editor.MessageLines())
    lines.push_back(line.toStdString());
  return lines;
}

// The files a save makes before the row changes; whatever is still held when
// it goes out of scope is removed, so a failure leaves nothing behind.
struct TPendingFiles {
  std::string NewCover; // a new COV page (New and Add Cover)
  std::string PageTemp; // the page rendered for an existing cover
  std::string DataTemp; // the data file before its rename
  ~TPendingFiles() {
    RemoveQuietly(NewCover);
    RemoveQuietly(PageTemp);
    RemoveQuietly(DataTemp);
  }
};

void RenameOrThrow(const std::string &from, const std::string &to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw platform::EInOutError("Unable to write to " + to,
                                platform::IoCodeFromErrno(errno, platform::IoDirection::Write));
}

// Steps 3 to 6: what the row and its data file hold, into the editor. Gives the
// cover's path for an existing cover, empty when a new COV name is to be taken.
std::string FillEditor(TCreateEditQuickFax &editor, const xbase::Table &faxTable, bool newFax) {
  std::string flags;
  std::string coverPath;
  std::string templateName = AppSettings.LastUsedCoversheetTemplate;
  const std::string cover = newFax ? std::string() : TrimSpaces(Field(faxTable, "FAXCOVER"));
  if (!cover.empty()) {
    // A cover that has lost its data file opens with the last template, no
    // flags and no message.
    if (std::optional<std::string> dataPath = CoverDataPath(cover)) {
      if (std::optional<TCoverSheetData> data = ReadCoverSheetFile(*dataPath)) {
        templateName = data->TemplateName;
        flags = data->Flags;
        QStringList lines;
        for (const std::string &line : data->Message)
          lines << Q(line);
        editor.SetMessageLines(lines);
      }
    }
    // A name that is not bare is not followed: the cover gets a new COV name.
    if (platform::IsBareName(cover))
      coverPath = platform::ResolveFileNoCase(GetSendDir(), cover);
  }
  const TCoverFlags ticks = CoverFlagsFromText(flags);
  for (std::size_t i = 0; i < ticks.size(); ++i)
    (editor.*kFlagBoxes[i])->setChecked(ticks[i]);
  editor.TemplateName = Q(ShownTemplateName(templateName));
  if (!newFax) {
    editor.Recipient->setText(Q(Field(faxTable, "RECIPIENT")));
    editor.RecipientFax->setText(Q(Field(faxTable, "PHONE")));
    editor.Regarding->setText(Q(Field(faxTable, "SUBJECT")));
    editor.Notes->setText(Q(Field(faxTable, "NOTES")));
    editor.Codes->setText(Q(Field(faxTable, "CODES")));
  }
  return coverPath;
}

// Steps 9 and 10: the cover page, the row and the data file, all or nothing.
// An existing cover is rendered beside itself and replaced only once the new
// page is complete and the row is stored. Throws on any failure.
void SaveQuickFax(xbase::Table &faxTable, const TCreateEditQuickFax &editor, bool newFax, int recNo,
                  const std::string &coverPath, const std::string &templatePath) {
  const std::string sendDir = GetSendDir();
  const std::vector<std::string> message = MessageOf(editor);
  TPendingFiles pending;
  std::string page;
  if (coverPath.empty()) {
    coverdesign::MakeCoverSheetFax("", templatePath, CoverValues(editor), JoinMessageLines(message),
                                   page);
    pending.NewCover = page;
  } else {
    pending.PageTemp = platform::CreateUniqueFile(sendDir, "~QCV", ".TMP");
    coverdesign::MakeCoverSheetFax(pending.PageTemp, templatePath, CoverValues(editor),
                                   JoinMessageLines(message), page);
    page = coverPath;
  }
  const std::string coverName = BareFileName(page);
  const std::string chosen = editor.TemplateName.toStdString();
  const TCoverSheetData data{BareFileName(templatePath.empty() ? chosen : templatePath),
                             CoverFlagsText(FlagsOf(editor)), message};
  pending.DataTemp = platform::CreateUniqueFile(sendDir, "~QCD", ".TMP");
  platform::WriteFileAtomic(pending.DataTemp, CoverSheetDataText(data));

  if (newFax) {
    faxTable.Append();
  } else {
    if (recNo > 0 && recNo <= faxTable.RecCount())
      faxTable.GoToRecord(recNo);
    faxTable.Edit();
  }
  try {
    SetField(faxTable, "RECIPIENT", editor.Recipient->text());
    SetField(faxTable, "SUBJECT", editor.Regarding->text());
    SetField(faxTable, "PHONE", editor.RecipientFax->text());
    SetField(faxTable, "NOTES", editor.Notes->text());
    SetField(faxTable, "CODES", editor.Codes->text());
    SetField(faxTable, "FAXCOVER", Q(coverName));
    faxTable.Post();
  } catch (...) {
    faxTable.Cancel();
    throw;
  }
  pending.NewCover.clear();
  if (!pending.PageTemp.empty()) {
    RenameOrThrow(pending.PageTemp, page);
    pending.PageTemp.clear();
  }
  const std::string dataPath = platform::JoinPath(sendDir, CoverDataName(coverName));
  const std::optional<std::string> older = CoverDataPath(coverName);
  RenameOrThrow(pending.DataTemp, dataPath);
  pending.DataTemp.clear();
  if (older && *older != dataPath)
    RemoveQuietly(*older);
}

} // namespace

void TMainScreen::NewbuttonClick() { EditAddQuickFax(true); }

void TMainScreen::AddCoverButtonClick() {
  if (!FaxTable.Active() || FaxTable.QueryRecCount() == 0 ||
      FaxTable.RecNo() == FaxTable.RecCount() + 1) {
    MessageBeep(0);
    return;
  }
  EditAddQuickFax(false);
}

void TMainScreen::EditAddQuickFax(bool newFax) {
  if (RefuseInReceiveMode())
    return;
  auto editor = std::make_unique<TCreateEditQuickFax>(PhoneTable, this);
  platform::CenterForm(editor.get());
  const int recNo = FaxTable.RecNo();
  const std::string coverPath = FillEditor(*editor, FaxTable, newFax);
  bool saved = false;
  if (platform::RunModal(*editor) == 1) {
    const std::string chosen = editor->TemplateName.toStdString();
    if (newFax)
      AppSettings.LastUsedCoversheetTemplate = chosen;
    try {
      SaveQuickFax(FaxTable, *editor, newFax, recNo, coverPath, TemplatePath(chosen));
      saved = true;
    } catch (const std::exception &e) {
      platform::ShowErrorMessage(e.what());
    }
  }
  editor.reset();
  SetButtons();
  if (newFax && saved)
    FaxTableCloseAndOpen();
}

} // namespace app
