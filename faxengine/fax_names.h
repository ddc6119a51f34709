// Texts of a fax session: the header line on every sent page, the names of
// received files and the status texts.
#pragma once

#include <string>
#include <string_view>

#include "faxengine/fax_session.h"

namespace faxengine {

// The header template with its $ tags replaced ($D date, $T time, $I station
// ID, $P page, $N pages, $S title, $R recipient, $F sender; others vanish),
// at most 255 characters.
std::string ExpandHeaderLine(const TFaxEngineData &fax, std::string_view headerTemplate);

// Create the first free received file "FAX" + 4 digits (or month and day + 4
// digits) + "." + FaxFileExt in DestinationDir, exclusively, and give its path
// in name. All 9999 taken: "NONAME.QFF" there. 0 or a negative code.
int NextFaxFileName(const TFaxEngineData &fax, std::string &name);
int NextDatedFaxFileName(const TFaxEngineData &fax, std::string &name);

// The text of a status code, at most 80 characters; empty for codes without one.
std::string FaxStatusText(int32_t code);
// The text of the post-page status for the message that ends the page: the
// table's text for EOP (and before any page), "Sending MPS" or "Sending EOM".
std::string PostPageStatusText(uint8_t postPageFCF);

} // namespace faxengine
