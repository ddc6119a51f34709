// Appending one entry per log notice to the fax history file, with the remote
// station's ID made safe to write.
#include "faxengine/fax_log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "faxengine/abstract_fax.h"
#include "faxengine/receive_fax.h"
#include "faxengine/send_fax.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/folders.h"
#include "platform/io_errors.h"

namespace faxengine {

namespace {

constexpr const char *kCrLf = "\r\n";

[[noreturn]] void RaiseIo(const std::string &message, int err, platform::IoDirection direction) {
  throw platform::EInOutError(message, platform::IoCodeFromErrno(err, direction));
}

// The history file for one entry: closed on every path, so a failed write
// leaves no descriptor behind.
class THistoryFile {
public:
  explicit THistoryFile(const std::string &path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      RaiseIo("Unable to open " + path, errno, platform::IoDirection::Other);
  }
  ~THistoryFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  THistoryFile(const THistoryFile &) = delete;
  THistoryFile &operator=(const THistoryFile &) = delete;

  void Write(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        RaiseIo("Unable to write to " + path_, n < 0 ? errno : ENOSPC,
                platform::IoDirection::Write);
      done += size_t(n);
    }
  }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
      RaiseIo("Unable to close " + path_, errno, platform::IoDirection::Write);
  }

private:
  std::string path_;
  int fd_ = -1;
};

// The remote station's ID as the line brought it: control characters become
// blanks, so no station can break or forge lines of the history.
std::string RemoteIDText(const TQfxCustomAbstractFax &fax) {
  std::string id = fax.RemoteID();
  for (char &c : id)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = ' ';
  return id;
}

// The text of one notice; empty when the code does not belong to the kind of
// component linked.
std::string EntryText(const TQfxCustomAbstractFax &fax, TFaxLogCode code) {
  const std::string dt = platform::DateTimeToStr();
  std::string s;
  if (const auto *send = dynamic_cast<const TQfxCustomSendFax *>(&fax)) {
    switch (code) {
    case lcTransmitStart:
      for (const std::string &file : send->FaxFileList())
        s += "Transmit " + file + " to " + send->PhoneNumber() + " started at " + dt + kCrLf;
      break;
    case lcTransmitOK:
      s = "Transmit to " + RemoteIDText(fax) + " finished OK at " + dt + " " +
          std::to_string(fax.HangupCode()) + kCrLf + kCrLf;
      break;
    case lcTransmitFail:
      s = "Transmit failed at " + dt + kCrLf + "  (" + fax.ErrorText(fax.LastError()) + ") " +
          std::to_string(fax.HangupCode()) + kCrLf + kCrLf;
      break;
    default:
      break;
    }
  } else if (dynamic_cast<const TQfxCustomReceiveFax *>(&fax)) {
    switch (code) {
    case lcReceiveStart:
      s = "Receive " + fax.FaxFile() + " from " + RemoteIDText(fax) + " started at " + dt + kCrLf;
      break;
    case lcReceiveOK:
      s = "Receive finished OK at " + dt + kCrLf + kCrLf;
      break;
    case lcReceiveSkip:
      s = "Receive skipped at " + dt + kCrLf + kCrLf;
      break;
    case lcReceiveFail:
      s = "Receive failed at " + dt + kCrLf + "  (" + fax.ErrorText(fax.LastError()) + ")" + kCrLf +
          kCrLf;
      break;
    default:
      break;
    }
  }
  return s;
}

} // namespace

TQfxFaxLog::TQfxFaxLog(platform::TComponent *owner) : TQfxBaseComponent(owner) { NotifyInserted(); }

TQfxFaxLog::~TQfxFaxLog() = default;

void TQfxFaxLog::UpdateLog(TFaxLogCode LogCode) {
  if (faxHistoryName_.empty())
    return;
  const std::string path =
      faxHistoryName_.front() == '/' ? faxHistoryName_ : platform::GetAppDir() + faxHistoryName_;
  THistoryFile file(path);
  if (fax_)
    file.Write(EntryText(*fax_, LogCode));
  file.Close();
}

void TQfxFaxLog::Notification(platform::TComponent *component, platform::TOperation operation) {
  TQfxBaseComponent::Notification(component, operation);
  if (operation == platform::opRemove && fax_ && component == fax_)
    fax_ = nullptr;
}

} // namespace faxengine
