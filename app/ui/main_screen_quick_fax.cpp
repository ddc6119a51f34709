#include "app/ui/main_screen.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "app/app_utils.h"
#include "app/cover_sheet_data.h"
#include "app/fax_records.h"
#include "app/qt/modal_run.h"
#include "app/settings.h"
#include "app/ui/enter_edit.h"
#include "app/ui/quick_fax_form.h"
#include "coverdesign/qt/cover_sheet.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/io_errors.h"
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
  const std::string sendDir = GetSendDir();
  auto editor = std::make_unique<TCreateEditQuickFax>(PhoneTable, this);
  platform::CenterForm(editor.get());
  std::string flags;
  std::string coverPath;
  std::string templateName = AppSettings.LastUsedCoversheetTemplate;
  const int recNo = FaxTable.RecNo();

  const std::string cover = newFax ? std::string() : TrimSpaces(Field(FaxTable, "FAXCOVER"));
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
        editor->SetMessageLines(lines);
      }
    }
    // A name that is not bare is not followed: the cover gets a new COV name.
    if (platform::IsBareName(cover))
      coverPath = platform::ResolveFileNoCase(sendDir, cover);
  }
  const TCoverFlags ticks = CoverFlagsFromText(flags);
  for (std::size_t i = 0; i < ticks.size(); ++i)
    (editor.get()->*kFlagBoxes[i])->setChecked(ticks[i]);
  editor->TemplateName = Q(templateName);
  if (!newFax) {
    editor->Recipient->setText(Q(Field(FaxTable, "RECIPIENT")));
    editor->RecipientFax->setText(Q(Field(FaxTable, "PHONE")));
    editor->Regarding->setText(Q(Field(FaxTable, "SUBJECT")));
    editor->Notes->setText(Q(Field(FaxTable, "NOTES")));
    editor->Codes->setText(Q(Field(FaxTable, "CODES")));
  }

  const int result = RunModal(*editor);
  bool saved = false;
  if (result == 1) {
    const std::string chosen = editor->TemplateName.toStdString();
    const std::string templatePath = TemplatePath(chosen);
    if (newFax)
      AppSettings.LastUsedCoversheetTemplate = chosen;
    const std::vector<std::string> message = MessageOf(*editor);
    TPendingFiles pending;
    try {
      // An existing cover is rendered beside itself and replaced only once
      // the new page is complete and the row is stored.
      std::string page;
      if (coverPath.empty()) {
        coverdesign::MakeCoverSheetFax("", templatePath, CoverValues(*editor),
                                       JoinMessageLines(message), page);
        pending.NewCover = page;
      } else {
        pending.PageTemp = platform::CreateUniqueFile(sendDir, "~QCV", ".TMP");
        coverdesign::MakeCoverSheetFax(pending.PageTemp, templatePath, CoverValues(*editor),
                                       JoinMessageLines(message), page);
        page = coverPath;
      }
      const std::string coverName = BareFileName(page);
      TCoverSheetData data{BareFileName(templatePath.empty() ? chosen : templatePath),
                           CoverFlagsText(FlagsOf(*editor)), message};
      pending.DataTemp = platform::CreateUniqueFile(sendDir, "~QCD", ".TMP");
      platform::WriteFileAtomic(pending.DataTemp, CoverSheetDataText(data));

      if (newFax) {
        FaxTable.Append();
      } else {
        if (recNo > 0 && recNo <= FaxTable.RecCount())
          FaxTable.GoToRecord(recNo);
        FaxTable.Edit();
      }
      try {
        SetField(FaxTable, "RECIPIENT", editor->Recipient->text());
        SetField(FaxTable, "SUBJECT", editor->Regarding->text());
        SetField(FaxTable, "PHONE", editor->RecipientFax->text());
        SetField(FaxTable, "NOTES", editor->Notes->text());
        SetField(FaxTable, "CODES", editor->Codes->text());
        SetField(FaxTable, "FAXCOVER", Q(coverName));
        FaxTable.Post();
      } catch (...) {
        FaxTable.Cancel();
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
