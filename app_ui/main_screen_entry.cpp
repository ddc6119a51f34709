// Starting the main window and its event loop, reporting a start that fails.
#include "app_ui/main_screen_entry.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "app_ui/main_screen.h"
#include "app_ui/starting_fax_form.h"
#include "platform/byte_order.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/heap_reserve.h"
#include "platform/message_service.h"
#include "platform/qt/qt_center_form.h"

namespace app {
namespace {
bool startFailed = false;
std::optional<platform::THeapReserve> listMemory;

// A grid's row header keeps 8 bytes a row in one block that grows in powers of
// two. Below this many rows the touch costs too little to be worth a thread.
constexpr std::uint32_t kReservedFromRows = 65536;
// The table's own opening takes smaller blocks from the reserve before the grid
// asks for its one.
constexpr std::size_t kOpeningBytes = std::size_t(1) << 20;

// The records a table's header counts (no more than its bytes); 0 when it cannot
// be read.
std::uint32_t HeaderRecordCount(const std::string &path) {
  platform::TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  unsigned char head[8];
  struct stat st {};
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 ||
      pread(fd.Get(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return 0;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(platform::GetLE32(head + 4), static_cast<std::uint64_t>(st.st_size)));
}
} // namespace

std::size_t ReserveListMemory() {
  std::size_t bytes = 0;
  try {
    const std::string dir = platform::GetAppDir();
    for (const char *name : {"QVOUT.DBF", "QVREC.DBF"}) {
      const std::optional<std::string> path = platform::FindFileNoCase(dir, name);
      const std::uint32_t rows = path ? HeaderRecordCount(*path) : 0;
      const std::size_t block = std::bit_ceil(std::size_t(rows) * 8);
      // A block the heap would not serve is mapped afresh whatever is reserved.
      if (rows >= kReservedFromRows && block < platform::THeapReserve::kMostBytes)
        bytes += block + kOpeningBytes;
    }
  } catch (const std::exception &) {
    return 0; // no program folder: the start says so later
  }
  if (bytes == 0)
    return 0;
  listMemory.emplace(bytes); // an earlier reserve is released as it goes
  return listMemory->Bytes();
}

void ReleaseListMemory() {
  if (listMemory)
    listMemory->Release();
}

void ReportStartFailure(const std::string &text, const std::string &cause) {
  startFailed = true;
  std::fprintf(stderr, "qv: %s: %s\n", text.c_str(), cause.c_str());
  std::fflush(stderr);
  platform::InfoBox(cause.empty() ? text : text + "\n\n" + cause);
}

int RunMainScreen() {
  AppSettings.Version = ProgramVersion;
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  platform::SetApplicationTitle("QuorvaFAX");

  QPointer<TMainScreen> mainScreen = new TMainScreen;
  mainScreen->setAttribute(Qt::WA_DeleteOnClose);
  platform::SetMainForm(mainScreen);
  auto notice = std::make_unique<TStartingFaxForm>();
  StartingFaxForm = notice.get();
  mainScreen->show();
  int rc = QApplication::exec();
  StartingFaxForm = nullptr;
  delete mainScreen.data();
  platform::SetMainForm(nullptr);
  return startFailed && rc == 0 ? 1 : rc;
}

} // namespace app
