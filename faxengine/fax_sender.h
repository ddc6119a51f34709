// Sender record and page source: the QFF document and cover files, moving from
// page to page, the text cover rendered while it is sent, the lead-in of every
// page and the stored lines, all written to the port with DLE doubling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"
#include "faximage/converter.h"
#include "faximage/text_reader.h"
#include "runtime/line_reader.h"

namespace faxengine {

// The blank scan lines: a byte-aligned EOL and one white run of the page's
// width (make-up code and white 0), 1728 or 2048 pixels.
inline constexpr uint8_t kBlankScanLine[6] = {0x00, 0x80, 0xB2, 0x59, 0x01, 0x00};
inline constexpr uint8_t kWideBlankScanLine[6] = {0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00};
inline constexpr int kLeadInBlankLines = 8;
// Page passes run only with this much room in the output buffer.
inline constexpr uint32_t kPassFreeMinimum = 4096;
inline constexpr uint32_t kMaxZeroFill = 8192;

struct TFaxSenderData : TFaxEngineData {
  bool SafeMode = true;                 // the send component's property; no engine step reads it
  uint16_t MaxSendCount = 50;           // most blocks or lines written in one pass
  uint16_t BufferMinimum = 1000;        // writing pauses with more than this waiting
  int32_t PageRetries = 0;              // pages reported bad in the current fax
  int32_t MaxPageRetries = 2;           // more bad pages end the fax
  faximage::ConverterPtr TextConverter; // header line and text cover
  bool TextConverterEnhanced = false;   // which kind TextConverter is (frees accordingly)
  uint8_t State = 0;                    // sender state, 1 to 48
  std::string HeaderLine;               // header template with its tags; empty: none
  std::unique_ptr<runtime::TLineReader> CoverReader; // over the text cover file
  bool CoverReaderActive = false;
  bool SkipPageRenegotiation = true; // Class 1: MPS between pages (else EOM)
  std::string OpenFileName;          // full name of the QFF file last opened

  // Page bytes that did not fit the output buffer yet; they go first at the
  // next pass, so no page data is ever dropped.
  std::vector<uint8_t> PendingOut;
  bool PageEndQueued = false;        // the page's end codes are written or pending
  bool PageEndAnswered = false;      // Class 1: the modem's OK to them came while draining
  runtime::TTickTimer PageStatusDue; // next status notice while page data is written
  // The page last sent, so a page the remote refused can be sent again.
  bool SentCover = false;
  int32_t SentPage = 0;
  char SentResChar = ' ';
  std::string SentCoverFile;
  uint8_t PostPageFCF = 0; // the post-page message of the last page (MPS, EOM or EOP)
  // The fax failed with the line up: the page data ends, then DCN (Class 2:
  // the modem's session end), then the abort.
  bool GivingUp = false;
  std::string HangupReport;  // the modem's last hang-up report (Class 2 and 2.0), as it came
  uint32_t PageOutLevel = 0; // Class 1: bytes waiting in the output at the last look in page data
  // What the current fax achieved, for a caller that reports how the line was used.
  int32_t PagesSent = 0;     // pages the remote accepted
  int64_t PageDataBytes = 0; // page bytes the modem took (no DLE doubling) for the pages it ended
  uint64_t PageDataMs = 0;   // from each page's first byte to the modem's answer to its end
  int64_t PageOutBytes = 0;  // of the page being sent
  uint64_t PageStartMs = 0;  // of the page being sent; 0 once its time is counted
};

// --- Life and settings ---
// 0, or the code of what failed (-8 on memory) after freeing what was made.
int NewFaxSender(TFaxSenderData *&sender, std::string_view stationID,
                 serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow);
void FreeFaxSender(TFaxSenderData *&sender);
void SetEnhancedText(TFaxSenderData &fax, bool enhanced);
void SetHeaderFont(TFaxSenderData &fax, const faximage::FontSpec &font);
void SetTextFont(TFaxSenderData &fax, const faximage::FontSpec &font);
// Session start: makes the text converter of the kind EnhText asks for,
// replacing one of the other kind.
int MakeTextConverter(TFaxSenderData &fax);
// Fax start: the cover is read as QFF when its own extension is FaxFileExt.
void DecideCoverIsQff(TFaxSenderData &fax);

// --- Files and pages ---
int OpenQffFile(TFaxSenderData &fax, std::string_view name);
// The whole file before anything is dialled: every page header and its data
// lie inside it (ecNotQffFile otherwise), or the open or read error.
int CheckQffPages(const std::string &fileName);
void CloseQffFile(TFaxSenderData &fax);
int SeekQffPage(TFaxSenderData &fax, int32_t page);
// After SeekQffPage: reads PageHeader, sets LengthWords and the resolution chars.
int ReadCurrentPageHeader(TFaxSenderData &fax);
int NextPage(TFaxSenderData &fax);
int OpenCoverPage(TFaxSenderData &fax);
// A QFF cover's page header (PageHeader, ResChar, LengthWords) at the fax
// start, the cover closed again; an open document stays open.
int ReadCoverPageHeader(TFaxSenderData &fax);
void CloseCoverReader(TFaxSenderData &fax);
bool MorePages(TFaxSenderData &fax);
bool ResolutionChanged(const TFaxSenderData &fax);
// The page's resolution or width differs from the previous page's: the
// receiver must be told before it comes.
bool PageFormatChanged(const TFaxSenderData &fax);
// The remote's last capabilities take the current page's resolution and width.
bool PageFitsRemote(const TFaxSenderData &fax);
// Why the remote cannot take the current page: its width or resolution.
std::string IncompatibleCause(const TFaxSenderData &fax);
// The current page as the user counts it ("page 2", the cover being page 1)
// and the file it comes from: where a page failed to be read.
std::string PageCause(const TFaxSenderData &fax);

// --- Page bytes ---
int SendBlankLines(TFaxSenderData &fax, int count);
int SendLineDoubled(TFaxSenderData &fax, const uint8_t *line, uint32_t length);
int ReadStoredLine(TFaxSenderData &fax);
// Zero bytes up to BufferMinimum waiting in the output buffer (at most 8192).
int FillToBufferMinimum(TFaxSenderData &fax);
// Page bytes with DLE doubling; what does not fit waits in PendingOut.
int SendPageDoubled(TFaxSenderData &fax, const uint8_t *data, uint32_t length);
// Page bytes as they are (the end of page data); they queue behind PendingOut.
int SendPageBytes(TFaxSenderData &fax, const uint8_t *data, uint32_t length);
// Writes what fits of PendingOut; true when nothing waits any more.
int FlushPendingOut(TFaxSenderData &fax, bool &empty);
// Drops page bytes still waiting (a fax that ends).
void DropPendingOut(TFaxSenderData &fax);
// One line of text, rendered row by row and written as coded lines.
int SendTextLine(TFaxSenderData &fax, const std::u32string &text);
// The start of every page: header font, blank lines, zero fill and the header.
int SendPageLeadIn(TFaxSenderData &fax);
// One pass of the text cover; done when its end-of-page codes went out.
int SendTextCoverPass(TFaxSenderData &fax, bool &done);
// One pass of stored page data; done when PageLength bytes were read.
int SendStoredPagePass(TFaxSenderData &fax, bool &done);

} // namespace faxengine
