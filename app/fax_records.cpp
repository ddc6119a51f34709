// Finding, deleting, cloning and forwarding fax records together with their
// fax, cover and quick cover data files.
#include "app/fax_records.h"

#include "app/app_utils.h"
#include "app/fax_tables.h"
#include "faximage/qff_join.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "serial/errors.h"

#include <initializer_list>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace app {
namespace {

// First line of the message ShowCopyFailed shows, above the reason the copy failed.
constexpr const char *kCopyFailed = "Unable to copy the fax file";

// Only '/' separates: "SEND/FAX0001.QFF" gives "FAX0001.QFF", a path with no '/' comes back whole,
// and one ending in '/' gives an empty name.
std::string BaseName(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when a record that is not deleted names the file in one of the fields.
// Any doubt (a table error) keeps the file.
bool NamedByAnyRecord(xbase::Table &table, std::initializer_list<const char *> fields,
                      const std::string &name) {
  // Kept so the scan leaves the cursor where the caller had it; if that number is no longer within
  // 1..RecCount, the cursor goes to the first record instead.
  const int saved = table.RecNo();
  bool named = false;
  // Paired with EnableControls at the end, which a std::exception from the scan or the restore
  // cannot skip, since both are caught.
  table.DisableControls();
  try {
    // Record numbers start at 1, and the scan stops at the first match. Deleted rows are skipped,
    // so a record just deleted by DeleteOutgoingFax does not keep its own files.
    for (int recNo = 1; recNo <= table.RecCount() && !named; ++recNo) {
      table.GoToRecord(recNo);
      if (table.Deleted())
        continue;
      xbase::RowView row = table.Current();
      // Trimmed and compared without case, so "fax1.qff" in a record keeps the file "FAX1.QFF".
      for (const char *field : fields)
        if (platform::SameTextNoCase(TrimSpaces(row.Text(field)), name))
          named = true;
    }
  } catch (const std::exception &) {
    // A failed scan counts as a match, so the file is kept.
    named = true;
  }
  // Errors while moving back are swallowed so that EnableControls is still reached.
  try {
    if (saved >= 1 && saved <= table.RecCount())
      table.GoToRecord(saved);
    else
      table.First();
  } catch (const std::exception &) {
  }
  table.EnableControls();
  return named;
}

// Nothing happens for nullopt, which is what a name that is not bare or a missing file gives. The
// result of unlink is ignored.
void RemoveFile(const std::optional<std::string> &path) {
  if (path)
    unlink(path->c_str());
}

void RemoveFiles(const std::vector<std::string> &paths) {
  for (const std::string &path : paths)
    unlink(path.c_str());
}

// Raises the reason the copy failed ("path: reason").
void CopyOrRaise(const std::string &source, const std::string &destination) {
  // CopyFaxFile fills why on failure. Throwing it lets one catch in the caller remove every copy
  // made so far.
  std::string why;
  if (!CopyFaxFile(source, destination, &why))
    throw std::runtime_error(why);
}

// "Unable to copy the fax file" and, on a line of its own, why.
void ShowCopyFailed(const std::exception &cause) {
  InfoBox(std::string(kCopyFailed) + "\n" + cause.what());
}

} // namespace

std::string GetReceiveDir() { return platform::GetAppDir() + "Receive/"; }

// Surrounding spaces are trimmed, and a name with a folder part is refused. An error from the
// lookup counts as not found.
std::optional<std::string> RecordFilePath(const std::string &dir, const std::string &name) {
  std::string bare = TrimSpaces(name);
  if (!platform::IsBareName(bare))
    return std::nullopt;
  try {
    return platform::FindFileNoCase(dir, bare);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::string QffFileProblem(const std::string &path) {
  faximage::TQffPageSource source;
  // An rc of 0 means the file opened as a fax file. Otherwise the damage text is preferred, and
  // the error text of rc is used only when it is empty.
  const int rc = source.Open(path);
  if (rc == 0)
    return {};
  return path + ": " + (source.Damage().empty() ? serial::ErrorCodeText(rc) : source.Damage());
}

std::string FaxFileProblem(const std::string &dir, const std::string &name, bool *missing) {
  const std::string bare = TrimSpaces(name);
  std::optional<std::string> path = RecordFilePath(dir, bare);
  // Set before either return: it is true only when the file was not found, or its name was not
  // bare.
  if (missing)
    *missing = !path;
  if (!path)
    return dir + bare + ": " + serial::ErrorCodeText(serial::errc::ecFileNotFound);
  return QffFileProblem(*path);
}

std::string OutgoingFaxFilesProblem(const std::string &faxDoc, const std::string &faxCover,
                                    bool *missing) {
  // The body is checked before the cover, and an empty name is skipped. The first problem ends the
  // check, so missing tells about the last file checked.
  for (const std::string *name : {&faxDoc, &faxCover})
    if (!TrimSpaces(*name).empty())
      if (std::string problem = FaxFileProblem(GetSendDir(), *name, missing); !problem.empty())
        return problem;
  return {};
}

// Only the text after the last dot is replaced: "COV0001.QFF" gives "COV0001.FCD", and "COV1"
// gives "COV1.FCD".
std::string CoverDataName(const std::string &coverName, const std::string &ext) {
  std::string::size_type dot = coverName.rfind('.');
  return (dot == std::string::npos ? coverName : coverName.substr(0, dot)) + ext;
}

std::optional<std::string> CoverDataPath(const std::string &coverName) {
  std::string bare = TrimSpaces(coverName);
  if (!platform::IsBareName(bare))
    return std::nullopt;
  return RecordFilePath(GetSendDir(), CoverDataName(bare, ".fcd"));
}

void DeleteOutgoingFaxFiles(xbase::Table &faxTable, const std::string &body,
                            const std::string &cover) {
  try {
    const std::string sendDir = GetSendDir();
    std::string bodyName = TrimSpaces(body), coverName = TrimSpaces(cover);
    // Each name is checked against both fields, so a file one record uses as its body and another
    // as its cover is kept.
    if (!bodyName.empty() && !NamedByAnyRecord(faxTable, {"FAXDOC", "FAXCOVER"}, bodyName))
      RemoveFile(RecordFilePath(sendDir, bodyName));
    if (!coverName.empty() && !NamedByAnyRecord(faxTable, {"FAXDOC", "FAXCOVER"}, coverName)) {
      RemoveFile(RecordFilePath(sendDir, coverName));
      // The data file goes only together with its cover.
      RemoveFile(CoverDataPath(coverName));
    }
  } catch (const std::exception &) {
  }
}

void DeleteReceivedFaxFile(xbase::Table &recTable, const std::string &faxFile) {
  try {
    std::string name = TrimSpaces(faxFile);
    if (!name.empty() && !NamedByAnyRecord(recTable, {"FAXFILE"}, name))
      RemoveFile(RecordFilePath(GetReceiveDir(), name));
  } catch (const std::exception &) {
  }
}

bool CloneOutgoingFax(xbase::Table &faxTable, const std::string &documentPath,
                      const std::string &coverPath, const std::string &subject,
                      const std::string &recipient, const std::string &phone) {
  // Each name is added before its copy starts, so a half-written copy is removed as well.
  std::vector<std::string> made;
  TOutgoingFaxRecord clone;
  try {
    // A missing source is skipped without error, which gives a clone with no body.
    if (!documentPath.empty() && access(documentPath.c_str(), F_OK) == 0) {
      std::string copy = UniqueSendFileName("FAX");
      made.push_back(copy);
      CopyOrRaise(documentPath, copy);
      clone.faxDoc = BaseName(copy);
    }
    std::optional<std::string> data;
    // data is assigned inside the condition. A cover whose data file cannot be found is not copied
    // at all.
    if (!coverPath.empty() && access(coverPath.c_str(), F_OK) == 0 &&
        (data = CoverDataPath(BaseName(coverPath)))) {
      std::string copy = UniqueSendFileName("COV");
      made.push_back(copy);
      // The data copy sits beside the cover copy, under the default ".FCD" extension.
      std::string dataCopy = CoverDataName(copy);
      CopyOrRaise(coverPath, copy);
      made.push_back(dataCopy);
      CopyOrRaise(*data, dataCopy);
      clone.faxCover = BaseName(copy);
    }
  } catch (const std::exception &e) {
    RemoveFiles(made);
    ShowCopyFailed(e);
    return false;
  }
  clone.recipient = recipient;
  clone.subject = "[clone] " + subject;
  clone.phone = phone;
  try {
    // On any failure here the append is cancelled and the copies are removed. Unlike a failed
    // copy, the error is passed on to the caller.
    faxTable.Append();
    WriteOutgoingRecord(faxTable, clone);
    faxTable.Post();
  } catch (...) {
    faxTable.Cancel();
    RemoveFiles(made);
    throw;
  }
  return true;
}

bool ForwardReceivedFax(xbase::Table &faxTable, const std::string &receivedPath,
                        const TFaxFields &fields) {
  // Stays empty if UniqueSendFileName throws, in which case there is nothing to unlink.
  std::string copy;
  try {
    copy = UniqueSendFileName("FWD");
    CopyOrRaise(receivedPath, copy);
  } catch (const std::exception &e) {
    if (!copy.empty())
      unlink(copy.c_str());
    ShowCopyFailed(e);
    return false;
  }
  TOutgoingFaxRecord record;
  record.recipient = fields.recipient;
  record.subject = fields.subject;
  record.phone = fields.phone;
  record.notes = fields.notes;
  record.codes = fields.codes;
  // Only the base name is stored in the record.
  record.faxDoc = BaseName(copy);
  try {
    faxTable.Append();
    WriteOutgoingRecord(faxTable, record);
    faxTable.Post();
  } catch (...) {
    faxTable.Cancel();
    unlink(copy.c_str());
    throw;
  }
  return true;
}

void DeleteOutgoingFax(xbase::Table &faxTable, TDeleteChoice choice) {
  // Both names are read before the record changes, as the later steps need them afterwards.
  const std::string body = TrimSpaces(faxTable.FieldByName("FAXDOC").AsString());
  const std::string cover = TrimSpaces(faxTable.FieldByName("FAXCOVER").AsString());
  switch (choice) {
  case dcCover:
    // The field is cleared and posted before the files are checked, so this record no longer
    // counts as naming the cover.
    faxTable.Edit();
    faxTable.FieldByName("FAXCOVER").SetAsString("");
    faxTable.Post();
    DeleteOutgoingFaxFiles(faxTable, "", cover);
    break;
  case dcBody:
    faxTable.Edit();
    faxTable.FieldByName("FAXDOC").SetAsString("");
    faxTable.Post();
    DeleteOutgoingFaxFiles(faxTable, body, "");
    break;
  case dcWhole:
    // The row is deleted before the scan, which then skips it as deleted.
    faxTable.Delete();
    faxTable.Refresh();
    DeleteOutgoingFaxFiles(faxTable, body, cover);
    break;
  }
}

void DeleteReceivedFax(xbase::Table &recTable) {
  // Read before the delete, which changes the current row.
  const std::string file = TrimSpaces(recTable.FieldByName("FAXFILE").AsString());
  recTable.Delete();
  recTable.Refresh();
  DeleteReceivedFaxFile(recTable, file);
}

} // namespace app
