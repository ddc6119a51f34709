// What viewing and printing a fax record need from the tables: the file to
// show and the description line printed above it.
#pragma once

#include "app/fax_tables.h"

#include <chrono>
#include <string>

namespace app {

// The file to view or print for a fax record: the received file, or an
// outgoing fax's cover and body joined into a temporary file in the program
// folder, or either alone. The temporary file goes with this object.
class TFaxFileToShow {
public:
  TFaxFileToShow() = default;
  ~TFaxFileToShow();
  TFaxFileToShow(const TFaxFileToShow &) = delete;
  TFaxFileToShow &operator=(const TFaxFileToShow &) = delete;
  TFaxFileToShow(TFaxFileToShow &&other) noexcept;
  TFaxFileToShow &operator=(TFaxFileToShow &&) = delete;

  // Empty when the fax file is missing (or its cover and body do not join).
  std::string Path;
  bool Temporary = false;
  // When a file the record names is missing or no fax file, or the cover and the
  // body could not be joined: which file, and why.
  std::string Problem;
  // The problem is a file that is not there, not one that cannot be read.
  bool Missing = false;
};

TFaxFileToShow FindReceivedFaxFile(const std::string &faxFile);
TFaxFileToShow FindOutgoingFaxFile(const std::string &faxDoc, const std::string &faxCover);

// Date and time of a fax as shown in its description: the short date, " at "
// and the short time. Outgoing: "not sent" for an empty date, "???" for a time
// that is no time. Received: the stored time text when it is no time.
std::string GetDatetimeAsString(bool outgoing, const xbase::Date &date, const std::string &time);

// The fax's description line, given to the viewer and printed as the header.
std::string FaxDescription(const TOutgoingFaxRecord &record);
std::string FaxDescription(const TReceivedFaxRecord &record);

} // namespace app
