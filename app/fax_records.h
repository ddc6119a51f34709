// Files that belong to fax records: finding a record's fax file and a quick
// cover's data file, deleting and cloning faxes with their files.
#pragma once

#include <optional>
#include <string>

#include "xbase/table.h"

namespace app {

// Folder of received fax files, with a trailing '/'.
std::string GetReceiveDir();

// The file a record names in folder dir, found without regard to case; nothing
// for an empty name, a name that is not bare ("../x.QFF") or a missing file.
std::optional<std::string> RecordFilePath(const std::string &dir, const std::string &name);

// Why the fax file at path cannot be sent, viewed or printed: empty when it reads
// as a fax file with every page inside it, else "path: reason" (not a fax file,
// which page runs past its end, the read error).
std::string QffFileProblem(const std::string &path);
// The same for a fax file a record names: when it is missing, the path looked for
// and "File not found", and missing (when given) is set.
std::string FaxFileProblem(const std::string &dir, const std::string &name,
                           bool *missing = nullptr);
// The same for the body and the cover an outgoing record names, body first;
// empty when each one named is fine.
std::string OutgoingFaxFilesProblem(const std::string &faxDoc, const std::string &faxCover,
                                    bool *missing = nullptr);

// Name of the data file that a quick cover sheet keeps beside its cover page:
// the cover's name with the extension ext (".FCD" when written, any case when looked up).
std::string CoverDataName(const std::string &coverName, const std::string &ext = ".FCD");

// The cover's data file in SEND/, found without regard to case.
std::optional<std::string> CoverDataPath(const std::string &coverName);

// Removes the files of an outgoing fax that the table no longer names: the body,
// the cover and the cover's data file, each only when its name was set and no
// record of the table that is not deleted still names it (case ignored). Call
// after the record was deleted or its field cleared. Errors are ignored.
void DeleteOutgoingFaxFiles(xbase::Table &faxTable, const std::string &body,
                            const std::string &cover);

// The same for the file of a received fax.
void DeleteReceivedFaxFile(xbase::Table &recTable, const std::string &faxFile);

// What the user says about an outgoing fax.
struct TFaxFields {
  std::string recipient;
  std::string phone;
  std::string subject;
  std::string notes;
  std::string codes;
};

// Appends a copy of an outgoing fax: the body at documentPath to a new FAX
// name, the cover at coverPath with its data file to a new COV name (a cover
// without its data file is left out), subject "[clone] " + subject. When a
// copy fails nothing is appended, the copies made are removed, "Unable to copy
// the fax file" is shown with the file at fault and why on a line of their own
// ("path: reason"), and the result is false.
bool CloneOutgoingFax(xbase::Table &faxTable, const std::string &documentPath,
                      const std::string &coverPath, const std::string &subject,
                      const std::string &recipient, const std::string &phone);

// Copies a received fax file to a new FWD name in SEND/ and appends an outgoing
// record for it with the given fields; on a failed copy as CloneOutgoingFax.
bool ForwardReceivedFax(xbase::Table &faxTable, const std::string &receivedPath,
                        const TFaxFields &fields);

// Choices of the outgoing delete command.
enum TDeleteChoice { dcCover = 0, dcBody = 1, dcWhole = 2 };

// Applies the choice to the current outgoing record and removes the files it
// no longer names.
void DeleteOutgoingFax(xbase::Table &faxTable, TDeleteChoice choice);

// Deletes the current received record and its file.
void DeleteReceivedFax(xbase::Table &recTable);

} // namespace app
