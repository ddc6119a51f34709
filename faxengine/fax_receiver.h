// The receiver's engine record and its page sink: page data from the port
// with its DLE escapes, buffered into a QFF file of raw coded lines, one file
// per received document.
#pragma once

#include <cstdint>
#include <string_view>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_session.h"

namespace faxengine {

// What the next page start does with the file.
enum TReceiveFileState : uint8_t {
  rfsNone = 0,     // no page header is written
  rfsAppend = 2,   // append to the open file
  rfsNewFile = 3,  // close the open file and create a new one
  rfsDocEnded = 4, // the document has ended
};

inline constexpr uint8_t kNoLastByte = 0xFF;
// Bytes taken from the port in one pass of the page-data state.
inline constexpr int kReceiveBytesPerPass = 10000;
// A remote that never ends a page cannot fill the disk.
inline constexpr int32_t kMaxReceivedPageBytes = 16 * 1024 * 1024;
// The page count of a QFF header is 16 bits.
inline constexpr int32_t kMaxReceivedPages = 65535;
// A page's data ends within the time this much data takes at the session's
// rate (five dense fine pages, a page of text about two metres long), and
// never sooner than PageTimeout: a modem that streams without end (noise
// taken for a carrier) cannot hold the call.
inline constexpr int32_t kLongestPageBytes = 1 << 20;

struct TFaxReceiverData : TFaxEngineData {
  bool OneFax = false;             // end the session after one call
  bool ConstantStatus = false;     // keep the status display between calls
  bool FirstStatusSent = false;    // the first status notice of this display cycle went out
  uint8_t LastByte = 0;            // previous data byte, for DLE handling; kNoLastByte: none
  uint8_t FileState = rfsNone;     // TReceiveFileState
  uint8_t State = 1;               // receiver state, 1 to 37
  uint8_t StartState = 1;          // state a session starts in
  bool GotEOM = false;             // the last post-page message was EOM (Class 1)
  serial::TTickTimer PageDeadline; // the page's data must have ended by then
  // Class 1: the post-page message must have begun by then (T.30's T2 after the page).
  serial::TTickTimer PostPageDeadline;
};

// Ticks the page data of one page may take at the session's rate.
int32_t PageDataBoundTicks(const TFaxModemData &m);

// The station ID is cut to 20 characters. 0, or the error after freeing what was made.
int NewFaxReceiver(TFaxReceiverData *&rec, std::string_view stationID,
                   serial::TQfxBaseDispatcher *dispatcher, platform::HWND handlerWindow);
// Closes an open received file and frees the records; rec becomes null.
void FreeFaxReceiver(TFaxReceiverData *&rec);

// One pass of page data: true when the page ended (DLE ETX) or it cannot go on
// (a failed write, an oversized page; the error was reported).
bool ReceivePageData(TFaxReceiverData &rec);
// False after a failed write.
bool StoreReceivedByte(TFaxReceiverData &rec, uint8_t b);
// Writes the buffered bytes; RxCount is 0 afterwards whatever happened.
void FlushReceiveBuffer(TFaxReceiverData &rec);
// A new QFF file for a new document, named by the component; true on success,
// else Session->LastError holds the (unreported) error.
bool CreateReceiveFile(TFaxReceiverData &rec);
// A fresh page header at the end of the file; Session->LastError holds the result.
void WritePageHeader(TFaxReceiverData &rec);
// Counts the current page and writes its length and the file header; 0 or the
// first error, reported by the caller.
int FinishReceivedPage(TFaxReceiverData &rec);
// Removes a bad page, with its header, from the end of the file; the next page
// start reuses its number. 0 or the error, reported by the caller.
int DropReceivedPage(TFaxReceiverData &rec);
// A call that failed: the page in progress, if any, is cut off so the file and
// its header hold exactly the complete pages; the file is closed and its
// failure logged (lcReceiveFail). Nothing when no file was named.
void AbortReceivedFile(TFaxReceiverData &rec);
// Closes the received file, if any.
void CloseReceiveFile(TFaxReceiverData &rec);

// Tests: a received file stops growing at size bytes, as on a disk that fills
// up: the write that would pass it writes what fits, then fails with err
// (0: writes work again).
void FailReceiveWritesForTest(int err, long size);

} // namespace faxengine
