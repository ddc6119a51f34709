// The send fax component's properties, the joining of several fax files, and
// its answers to the engine.
#include "faxengine/send_fax.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "faxengine/fax_modem.h"
#include "faxengine/fax_names.h"
#include "faxengine/fax_sender.h"
#include "faxengine/fax_sender_states.h"
#include "faximage/qff_format.h"
#include "faximage/qff_join.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/fd.h"
#include "platform/io_errors.h"
#include "serial/errors.h"
#include "serial/tick_timer.h"

namespace faxengine {

namespace {

// JoinFaxFiles copies the first file's header unchanged, so once every page has been appended it
// overwrites the two bytes at this offset with the summed count.
constexpr size_t kPageCountOffset = 32; // of the 16-bit page count in the file header
// The largest sum the 16-bit count can hold. JoinFaxFiles checks the running total after each
// file, so a list whose headers add up to more is refused before anything is patched.
constexpr uint32_t kMaxJoinedPages = 0xFFFF;

// Keeps at most n bytes and returns shorter strings unchanged. The setters use it to hold values
// to kPassStringLength or kModemStringLength.
std::string Cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The exception of an error code: its class, or the run-time file error.
[[noreturn]] void RaiseCode(int code) {
  // If CheckErrorCode returns without throwing for this code, control falls through to an
  // EInOutError that carries the looked-up text and the code negated back to positive.
  serial::CheckErrorCode(nullptr, code);
  throw platform::EInOutError(serial::LookupErrorText(code), -code);
}

// The run-time file error of errno, as the file streams raise it.
[[noreturn]] void RaiseFileError(int err, platform::IoDirection direction) {
  // The I/O code is negated here and negated again in RaiseCode, so the EInOutError carries the
  // I/O code itself. An errno of 0 becomes EIO, so a failed call that left errno clear still
  // raises an error instead of passing code 0.
  RaiseCode(-platform::IoCodeFromErrno(err != 0 ? err : EIO, direction));
}

} // namespace

// The handler window is created only outside design mode. The sender data must exist before the
// Set calls below, because each of them writes through FaxDataValue or Sender().
TQfxCustomSendFax::TQfxCustomSendFax(platform::TComponent *owner) : TQfxAbstractFax(owner) {
  if (!IsDesigning())
    CreateHandlerWindow();
  FaxFileListValue.clear();
  TFaxSenderData *sender = nullptr;
  // A failing NewFaxSender throws here, so no component is left without sender data.
  serial::CheckErrorCode(nullptr, NewFaxSender(sender, "", nullptr, FaxHandlerWindowValue));
  FaxDataValue = sender;
  FaxModeValue = 1;
  // StartTransmit hands these two procedures to StartFaxSession.
  PrepareProc = PrepareFaxSender;
  StateMachineProc = FaxSenderProc;
  SingleFaxGivenValue = false;
  CoverFileValue.clear();
  PhoneNumberValue.clear();
  SetAbortNoConnect(false);
  SetExitOnError(false);
  SetSoftwareFlow(false);
  SetBlindDial(false);
  SetDetectBusy(true);
  SetToneDial(true);
  // DialWait and DialRetryWait are given in seconds and stored as ticks, so 60 becomes
  // SecsToTicks(60).
  SetDialWait(60);
  SetDialAttempts(3);
  SetDialRetryWait(60);
  SetMaxSendCount(50);
  SetBufferMinimum(1000);
  SetSafeMode(true);
  NotifyInserted();
}

// The engine is shut down before the sender data is freed. FaxDataValue is cleared before
// FreeFaxSender, so the component keeps no pointer to freed data.
TQfxCustomSendFax::~TQfxCustomSendFax() {
  ShutDownEngine();
  FaxFileListValue.clear();
  if (FaxDataValue) {
    auto *sender = static_cast<TFaxSenderData *>(FaxDataValue);
    FaxDataValue = nullptr;
    FreeFaxSender(sender);
  }
}

// Valid only between the constructor and the destructor, while FaxDataValue points at the sender
// data made by NewFaxSender.
TFaxSenderData &TQfxCustomSendFax::Sender() const {
  return *static_cast<TFaxSenderData *>(FaxDataValue);
}

// --- Properties ---

bool TQfxCustomSendFax::EnhTextEnabled() const { return FaxDataValue->Modem->EnhText; }
void TQfxCustomSendFax::SetEnhTextEnabled(bool Value) { SetEnhancedText(Sender(), Value); }
faximage::FontSpec TQfxCustomSendFax::EnhHeaderFont() const {
  return FaxDataValue->Modem->HeaderFont;
}
void TQfxCustomSendFax::SetEnhHeaderFont(const faximage::FontSpec &Value) {
  SetHeaderFont(Sender(), Value);
}
faximage::FontSpec TQfxCustomSendFax::EnhFont() const { return FaxDataValue->Modem->TextFont; }
void TQfxCustomSendFax::SetEnhFont(const faximage::FontSpec &Value) {
  SetTextFont(Sender(), Value);
}

void TQfxCustomSendFax::SetFaxFileList(const std::vector<std::string> &Value) {
  FaxFileListValue = Value;
}

bool TQfxCustomSendFax::BlindDial() const { return FaxDataValue->Modem->BlindDial; }
// The faxengine:: qualifier calls the free function. An unqualified name would find this member
// itself.
void TQfxCustomSendFax::SetBlindDial(bool Value) { faxengine::SetBlindDial(*FaxDataValue, Value); }
bool TQfxCustomSendFax::DetectBusy() const { return FaxDataValue->Modem->DetectBusy; }
void TQfxCustomSendFax::SetDetectBusy(bool Value) {
  faxengine::SetDetectBusy(*FaxDataValue, Value);
}
bool TQfxCustomSendFax::ToneDial() const { return FaxDataValue->Modem->ToneDial; }
// Unlike BlindDial and DetectBusy, tone dialling is written straight into the modem data with no
// engine call.
void TQfxCustomSendFax::SetToneDial(bool Value) { FaxDataValue->Modem->ToneDial = Value; }

std::string TQfxCustomSendFax::DialPrefix() const { return DialPrefixValue; }
void TQfxCustomSendFax::SetDialPrefix(const std::string &Value) {
  // Checked when a session starts, so a bad prefix is reported where it matters.
  DialPrefixValue = Cut(Value, kModemStringLength);
}

// The stored value is in ticks. The result converts it back to seconds and is truncated to 16
// bits.
uint16_t TQfxCustomSendFax::DialWait() const {
  return uint16_t(serial::TicksToSecs(FaxDataValue->Modem->DialTimeout));
}
void TQfxCustomSendFax::SetDialWait(uint16_t Value) {
  FaxDataValue->Modem->DialTimeout = serial::SecsToTicks(Value);
}
uint16_t TQfxCustomSendFax::DialAttempts() const {
  return uint16_t(FaxDataValue->Session->MaxDialAttempts);
}
void TQfxCustomSendFax::SetDialAttempts(uint16_t Value) {
  FaxDataValue->Session->MaxDialAttempts = Value;
}
uint16_t TQfxCustomSendFax::DialRetryWait() const {
  return uint16_t(serial::TicksToSecs(FaxDataValue->Session->RetryWait));
}
void TQfxCustomSendFax::SetDialRetryWait(uint16_t Value) {
  FaxDataValue->Session->RetryWait = serial::SecsToTicks(Value);
}
// The constructor sets these defaults: MaxSendCount 50, BufferMinimum 1000.
uint16_t TQfxCustomSendFax::MaxSendCount() const { return Sender().MaxSendCount; }
void TQfxCustomSendFax::SetMaxSendCount(uint16_t Value) { Sender().MaxSendCount = Value; }
uint16_t TQfxCustomSendFax::BufferMinimum() const { return Sender().BufferMinimum; }
void TQfxCustomSendFax::SetBufferMinimum(uint16_t Value) { Sender().BufferMinimum = Value; }
std::string TQfxCustomSendFax::HeaderLine() const { return Sender().HeaderLine; }
void TQfxCustomSendFax::SetHeaderLine(const std::string &Value) {
  Sender().HeaderLine = Cut(Value, kPassStringLength);
}
void TQfxCustomSendFax::SetCoverFile(const std::string &Value) {
  CoverFileValue = Cut(Value, kPassStringLength);
}
void TQfxCustomSendFax::SetPhoneNumber(const std::string &Value) {
  PhoneNumberValue = Cut(Value, kPassStringLength);
}
bool TQfxCustomSendFax::SafeMode() const { return Sender().SafeMode; }
void TQfxCustomSendFax::SetSafeMode(bool Value) { Sender().SafeMode = Value; }
uint16_t TQfxCustomSendFax::DialAttempt() const {
  return uint16_t(FaxDataValue->Session->DialAttempt + 1);
}
int32_t TQfxCustomSendFax::PagesSent() const { return Sender().PagesSent; }

std::string TQfxCustomSendFax::StatusMsg(uint16_t Code) const {
  if (Code == scSendEOP)
    return PostPageStatusText(Sender().PostPageFCF);
  return TQfxAbstractFax::StatusMsg(Code);
}
std::string TQfxCustomSendFax::HeaderSender() const { return FaxDataValue->Session->HeaderSender; }
void TQfxCustomSendFax::SetHeaderSender(const std::string &Value) {
  FaxDataValue->Session->HeaderSender = Cut(Value, kPassStringLength);
}
std::string TQfxCustomSendFax::HeaderRecipient() const {
  return FaxDataValue->Session->HeaderRecipient;
}
void TQfxCustomSendFax::SetHeaderRecipient(const std::string &Value) {
  FaxDataValue->Session->HeaderRecipient = Cut(Value, kPassStringLength);
}
std::string TQfxCustomSendFax::HeaderTitle() const { return FaxDataValue->Session->HeaderTitle; }
void TQfxCustomSendFax::SetHeaderTitle(const std::string &Value) {
  FaxDataValue->Session->HeaderTitle = Cut(Value, kPassStringLength);
}
void TQfxCustomSendFax::SetSkipPageRenegotiation(bool Value) {
  Sender().SkipPageRenegotiation = Value;
}

std::string TQfxCustomSendFax::GetFaxFile() const {
  return FaxFileListValue.empty() ? std::string() : FaxFileListValue.front();
}

// Replaces the whole list with one cut name, dropping any others given through SetFaxFileList.
// DoFaxNext calls it with each name an OnFaxNext handler returns.
void TQfxCustomSendFax::SetFaxFile(const std::string &Value) {
  FaxFileListValue.assign(1, Cut(Value, kPassStringLength));
}

// --- Session ---

void TQfxCustomSendFax::StartTransmit() {
  // The phone number and the prefix are both validated before any file is touched. A failure in
  // either raises EBadArgument.
  CheckPort();
  std::string dial;
  if (CleanDialString(PhoneNumberValue, dial) != 0 ||
      faxengine::SetDialPrefix(*FaxDataValue, DialPrefixValue) != 0)
    throw serial::EBadArgument(serial::errc::ecBadArgument);
  TFaxSessionData &s = *FaxDataValue->Session;
  // Files are joined only when there are at least two and no OnFaxNext handler; with a handler,
  // each fax comes from the event instead. TempFileJoined is cleared first, so a throwing join
  // leaves it false. The half-written temporary file is removed and its name cleared before the
  // exception goes on.
  if (FaxFileListValue.size() >= 2 && !OnFaxNextValue) {
    s.TempFileJoined = false;
    JoinedFileNameValue = MakeTempFileName();
    try {
      JoinFaxFiles(JoinedFileNameValue);
    } catch (...) {
      std::remove(JoinedFileNameValue.c_str());
      JoinedFileNameValue.clear();
      throw;
    }
    s.TempFileJoined = true;
  } else {
    s.TempFileJoined = false;
  }
  // Cleared so that the first qfwFaxNext after this start hands out the properties again.
  SingleFaxGivenValue = false;
  // A session is started only in FaxModeValue 1, the value the constructor sets. In any other mode
  // this method only prepares the files.
  if (FaxModeValue == 1)
    StartFaxSession(*FaxDataValue, PrepareProc, StateMachineProc);
}

// If the system temporary folder cannot be found, /tmp is used. mkstemps replaces the six X
// characters before the four-character ".TMP" suffix, creating the file as it does so.
std::string TQfxCustomSendFax::MakeTempFileName() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec)
    dir = "/tmp";
  // The extension keeps the engine from adding FaxFileExt to the name.
  std::string name = std::filesystem::absolute(dir / "~QFXXXXXX.TMP", ec).string();
  int fd = mkstemps(name.data(), 4); // mode 0600, a name nobody can guess or pre-empt
  if (fd < 0)
    RaiseFileError(errno, platform::IoDirection::Other);
  // Only the name is needed. The empty file stays in place for JoinFaxFiles to truncate and fill.
  close(fd);
  return name;
}

// The target is opened with truncation. While a throw leaves this function, the TFd closes the
// descriptor and StartTransmit removes the file. For example, files of 3 and 5 pages leave the
// first file's header saying 3 until the final patch writes 8.
void TQfxCustomSendFax::JoinFaxFiles(const std::string &Target) {
  platform::TFd out(open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.Get() < 0)
    RaiseFileError(errno, platform::IoDirection::Other);
  uint32_t pages = 0;
  for (size_t i = 0; i < FaxFileListValue.size(); ++i) {
    faximage::TQffPageSource in;
    // Open's result is checked only after the signature test below, so a file whose header is
    // readable adds its count before its own error is raised.
    int rc = in.Open(FaxFileListValue[i]);
    // The count is summed from a header whose pages fail their checks too: a
    // fax beyond the limit is refused as such.
    if (faximage::HasQffSignature(in.Header())) {
      pages += in.Header().PageCount;
      if (pages > kMaxJoinedPages)
        throw serial::EBadArgument(serial::errc::ecBadArgument);
    }
    if (rc != 0)
      RaiseCode(rc);
    // The first file with its header, which the joined file keeps; of the
    // others their pages alone.
    if (int rc = in.AppendTo(out.Get(), i == 0 ? 0 : in.FirstPage()); rc != 0)
      RaiseCode(rc);
  }
  // pwrite writes at kPageCountOffset without moving the file position. A short write is raised as
  // a write error.
  uint8_t count[2];
  platform::PutLE16(count, uint16_t(pages));
  if (pwrite(out.Get(), count, sizeof count, kPageCountOffset) != ssize_t(sizeof count))
    RaiseFileError(errno, platform::IoDirection::Write);
  // The descriptor is released from the TFd before close, so it is not closed a second time. A
  // failing close is raised as a write error.
  if (close(out.Release()) != 0)
    RaiseFileError(errno, platform::IoDirection::Write);
}

// With a handler, the outputs are cleared first, so a handler that sets nothing yields an empty
// number and ends the series. The setters store its answers, cut to their limits, as properties.
// Without a handler, the first call hands out the properties, with the joined file in place of the
// list when one was made. Every later call returns empty strings.
void TQfxCustomSendFax::DoFaxNext(TQfxCustomAbstractFax &CP, std::string &APhoneNumber,
                                  std::string &AFaxFile, std::string &ACoverFile) {
  if (OnFaxNextValue) {
    APhoneNumber.clear();
    AFaxFile.clear();
    ACoverFile.clear();
    OnFaxNextValue(CP, APhoneNumber, AFaxFile, ACoverFile);
    SetPhoneNumber(APhoneNumber);
    SetFaxFile(AFaxFile);
    SetCoverFile(ACoverFile);
  } else if (SingleFaxGivenValue) {
    APhoneNumber.clear();
    AFaxFile.clear();
    ACoverFile.clear();
  } else {
    SingleFaxGivenValue = true;
    APhoneNumber = PhoneNumberValue;
    AFaxFile = FaxDataValue->Session->TempFileJoined ? JoinedFileNameValue : GetFaxFile();
    ACoverFile = CoverFileValue;
  }
}

// A return of 1 means another fax was queued. A return of 0 ends the series, either because the
// number is empty or because SetNextFax refused it, in which case LastError is set and OnFaxError
// fires.
platform::LRESULT TQfxCustomSendFax::FaxNotice(platform::UINT Msg, platform::WPARAM wParam,
                                               platform::LPARAM lParam) {
  if (Msg != qfwFaxNext)
    return TQfxAbstractFax::FaxNotice(Msg, wParam, lParam);
  std::string phone, file, cover;
  DoFaxNext(*this, phone, file, cover);
  if (phone.empty())
    return 0;
  // A number the engine refuses ends the series, reported like any session error.
  if (int rc = SetNextFax(*FaxDataValue, phone, file, cover); rc != 0) {
    FaxDataValue->Session->LastError = rc;
    DoFaxError(*this, rc);
    return 0;
  }
  return 1;
}

} // namespace faxengine
