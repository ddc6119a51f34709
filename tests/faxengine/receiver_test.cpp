// The receiver record, its page sink (escapes, bit order, full disks, large
// pages) and the received files with their pages and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "faxengine/fax_receiver.h"
#include "faximage/qff_format.h"
#include "platform/messages.h"
#include "platform/tick_source.h"
#include "runtime/error_codes.h"
#include "runtime/errors.h"
#include "tests/common/file_limit_child.h"
#include "tests/common/test_dirs.h"
#include "tests/faxengine/support/engine_fixture.h"
#include "tests/faxengine/support/local_time.h"

namespace {

using namespace std::chrono_literals;
using faxengine::TFaxReceiverData;
using Bytes = std::vector<uint8_t>;

// Packs a time point as local time through DosDateTime, the same packing the file header is
// compared against. localtime_r follows the process time zone.
uint32_t Packed(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  return faximage::DosDateTime(local);
}

Bytes FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, because the stream iterator starts at end.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Scratch(const std::string &sub) {
  std::string dir = qvtest::ScratchDir() + sub + "/";
  // Each fixture starts from an emptied subfolder. The returned path ends in "/", so names are
  // appended directly.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The receive component's hidden window: names every new file `name`, records
// the errors it is told of.
class TNamingWindow {
public:
  // The callback answers qfwFaxName by counting the request and giving the receiver `name`. It
  // stores the WPARAM of qfwFaxLog as a log code and of qfwFaxError as an error, and returns 0 for
  // every message.
  explicit TNamingWindow(TFaxReceiverData *&rec) : rec_(rec) {
    hwnd = platform::CreateMessageTarget(
        [this](platform::HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM) {
          if (m == faxengine::qfwFaxName) {
            ++nameRequests;
            faxengine::SetFaxFileName(*rec_, name);
          } else if (m == faxengine::qfwFaxLog) {
            logs.push_back(int(w));
          } else if (m == faxengine::qfwFaxError) {
            errors.push_back(static_cast<int32_t>(w));
          }
          return platform::LRESULT(0);
        });
  }
  ~TNamingWindow() { platform::DestroyMessageTarget(hwnd); }

  platform::HWND hwnd = 0;
  std::string name;
  int nameRequests = 0;
  std::vector<int32_t> errors;
  std::vector<int> logs;

private:
  // A reference to the caller's pointer, so messages reach whichever receiver the pointer holds at
  // that moment; that pointer must outlive the window.
  TFaxReceiverData *&rec_;
};

TEST(ReceiverRecord, ValuesAfterCreation) {
  TFaxReceiverData *rec = nullptr;
  ASSERT_EQ(faxengine::NewFaxReceiver(rec, "QUORVA STATION 00001-TOO-LONG", nullptr, 0), 0);
  ASSERT_NE(rec, nullptr);
  // The station ID is cut to its first 20 characters.
  EXPECT_EQ(rec->Session->StationID, "QUORVA STATION 00001");
  EXPECT_FALSE(rec->Session->Sending);
  EXPECT_EQ(rec->Session->CurrentPage, 1);
  EXPECT_EQ(rec->Modem->RxCount, 0);
  EXPECT_EQ(rec->Modem->WorkBuffer.size(), faxengine::kWorkBufferSize);
  EXPECT_FALSE(rec->OneFax);
  EXPECT_FALSE(rec->ConstantStatus);
  EXPECT_FALSE(rec->FirstStatusSent);
  EXPECT_EQ(rec->FileState, 0);
  EXPECT_EQ(rec->State, 1);
  EXPECT_EQ(rec->StartState, 1);
  EXPECT_FALSE(rec->GotEOM);
  faxengine::FreeFaxReceiver(rec);
  // FreeFaxReceiver also nulls the caller's pointer.
  EXPECT_EQ(rec, nullptr);

  // A station ID the modem commands cannot carry: nothing is left allocated.
  EXPECT_EQ(faxengine::NewFaxReceiver(rec, "SAY \"HI\"", nullptr, 0), runtime::errc::ecBadArgument);
  EXPECT_EQ(rec, nullptr);
}

// Writes of this process past maxBytes of a file fail with EFBIG while in scope
// (a full disk, as root cannot be refused otherwise). No other thread of the
// test writes files meanwhile.
class TScopedFileSizeLimit {
public:
  // Only the soft limit is lowered; the hard limit is kept. SIGXFSZ is ignored so a write past the
  // limit returns EFBIG instead of ending the process.
  explicit TScopedFileSizeLimit(rlim_t maxBytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{maxBytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TScopedFileSizeLimit() {
    // The limit is restored before the signal handler, so no write can cross the old limit while
    // the default action is back.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  // No copies, so the limits are restored only once.
  TScopedFileSizeLimit(const TScopedFileSizeLimit &) = delete;
  TScopedFileSizeLimit &operator=(const TScopedFileSizeLimit &) = delete;

private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
};

// A receiver on the bench's port, writing into a file of its own.
class PageSink : public testing::Test {
protected:
  void SetUp() override {
    dir = Scratch("sink");
    ASSERT_EQ(faxengine::NewFaxReceiver(rec, "QV TEST", bench.port.get(), 0), 0);
    // ReceivePageData re-arms this port timer trigger whenever page data arrives.
    rec->Session->TimeoutTimer = bench.port->NewTimerTrigger();
    path = dir + "page.qff";
    OpenFile(path);
  }
  void TearDown() override { faxengine::FreeFaxReceiver(rec); }

  void OpenFile(const std::string &name) {
    // The previous file is closed first. "w+b" empties the file, so each case reads back only its
    // own bytes.
    faxengine::CloseReceiveFile(*rec);
    rec->Modem->FaxFileVar = std::fopen(name.c_str(), "w+b");
    ASSERT_NE(rec->Modem->FaxFileVar, nullptr);
  }
  // Hands bytes to the port and waits until all of them wait in its input.
  void Arrive(const Bytes &bytes) {
    uint32_t before = bench.port->InBufferUsed();
    bench.device->Fake().InjectInput(bytes);
    // Waits up to about 2000 ms, counting from what was already buffered so earlier leftovers are
    // not counted.
    for (int i = 0; i < 2000 && bench.port->InBufferUsed() < before + bytes.size(); ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(bench.port->InBufferUsed(), before + bytes.size());
  }
  bool Pass() {
    // Holding the gate keeps the port's own dispatching from taking input while this single pass
    // runs. The pass returns true once the page has ended.
    serial::TQfxBaseDispatcher::TGateHold hold(*bench.port);
    return faxengine::ReceivePageData(*rec);
  }
  const serial::TTimerTrigger &Timeout() {
    for (const serial::TTimerTrigger &t : bench.port->TimerTriggers)
      if (t.Handle == rec->Session->TimeoutTimer)
        return t;
    // Thrown when the receiver's handle has no trigger on the port.
    throw std::logic_error("no time-out trigger");
  }

  faxtest::TEngineBench bench;
  TFaxReceiverData *rec = nullptr;
  std::string dir, path;
};

TEST_F(PageSink, EscapesAndBitOrder) {
  struct Case {
    const char *what;
    faxengine::TFaxClass faxClass;
    Bytes input;
    Bytes stored;
  };
  // DLE DLE stores one 0x10, and DLE ETX ends the page. Class 2 reverses the bit order of each
  // stored byte: 0x10 (00010000) becomes 0x08, and 0x41 (01000001) becomes 0x82. A DLE before any
  // other byte is dropped and the byte kept.
  const Case cases[] = {
      {"doubled DLE, Class 2.0",
       faxengine::fcClass2_0,
       {0x10, 0x10, 0x41, 0x10, 0x03},
       {0x10, 0x41}},
      {"doubled DLE, Class 2", faxengine::fcClass2, {0x10, 0x10, 0x41, 0x10, 0x03}, {0x08, 0x82}},
      {"Class 1 keeps the order", faxengine::fcClass1, {0x01, 0x80, 0x10, 0x03}, {0x01, 0x80}},
      {"lone DLE dropped", faxengine::fcClass2_0, {0x00, 0x10, 0x41, 0x10, 0x03}, {0x00, 0x41}},
      {"ETX without DLE is data",
       faxengine::fcClass2_0,
       {0x03, 0x10, 0x10, 0x03, 0x10, 0x03},
       {0x03, 0x10, 0x03}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OpenFile(path);
    rec->Session->FaxClass = c.faxClass;
    rec->Session->PageBytes = 0;
    // A DLE left over from the previous case would otherwise pair with this input.
    rec->LastByte = faxengine::kNoLastByte;
    Arrive(c.input);
    EXPECT_TRUE(Pass());
    EXPECT_EQ(rec->Session->LastError, 0);
    // The end of the page flushes the work buffer, leaving nothing counted in RxCount.
    EXPECT_EQ(rec->Modem->RxCount, 0);
    EXPECT_EQ(rec->Session->PageBytes, int32_t(c.stored.size()));
    EXPECT_EQ(FileBytes(path), c.stored); // written although far below 4096
    EXPECT_FALSE(bench.port->HasInput());
  }
}

TEST_F(PageSink, DataSpreadOverPassesAndBlockWrites) {
  // The ticker is paused so the trigger's tick count changes only when a pass re-arms it.
  bench.PauseTicker(true);
  rec->Session->FaxClass = faxengine::fcClass1;
  rec->LastByte = faxengine::kNoLastByte;
  bench.port->ArmTimerTrigger(rec->Session->TimeoutTimer, 5, true);

  // Nothing waiting: the time-out keeps running.
  EXPECT_FALSE(Pass());
  // With no input, the pass does not touch the trigger.
  EXPECT_EQ(Timeout().Ticks, 5);

  // The page's bytes, none of them an escape, in chunks the port's buffer takes.
  Bytes page;
  for (int i = 0; i < 5000; ++i)
    page.push_back(uint8_t(0x20 + i % 0x60));
  // A DLE pair split between two passes still is one data byte.
  Bytes first(page.begin(), page.begin() + 3000);
  first.push_back(0x10);
  Arrive(first);
  EXPECT_FALSE(Pass());
  // The data stopped: the time-out starts again from now.
  EXPECT_EQ(Timeout().Ticks, rec->Modem->ResponseTimeout);
  EXPECT_TRUE(Timeout().Active);
  EXPECT_TRUE(FileBytes(path).empty());
  // The pending DLE is remembered in LastByte until its partner arrives.
  EXPECT_EQ(rec->LastByte, faxengine::DLE);

  // The leading 0x10 completes the split pair: 3000 + 1 + 2000 = 5001 stored bytes.
  Bytes second{0x10};
  second.insert(second.end(), page.begin() + 3000, page.end());
  Arrive(second);
  EXPECT_FALSE(Pass());
  // 4096 stored bytes went to the file in the middle of the page.
  Bytes expected(page.begin(), page.begin() + 3000);
  expected.push_back(0x10);
  expected.insert(expected.end(), page.begin() + 3000, page.end());
  Bytes written = FileBytes(path);
  ASSERT_EQ(written.size(), faxengine::kWorkBufferSize);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
  // 5001 - 4096 = 905 bytes still wait in the work buffer.
  EXPECT_EQ(rec->Modem->RxCount, expected.size() - faxengine::kWorkBufferSize);

  Arrive({0x10, 0x03});
  EXPECT_TRUE(Pass());
  EXPECT_EQ(FileBytes(path), expected);
  // The final DLE ETX flushes the remaining 905 bytes.
  EXPECT_EQ(rec->Session->PageBytes, int32_t(expected.size()));
}

TEST_F(PageSink, FullDiskEndsThePage) {
  TNamingWindow window(rec);
  rec->Session->HandlerWindow = window.hwnd;
  rec->Session->FaxClass = faxengine::fcClass1;
  // 4200 bytes exceed the 4096-byte buffer, so one block write is attempted while the limit holds.
  Bytes page(4200, 0x55);
  Arrive(page);
  bool passed = false;
  {
    // The disk is full after 1000 bytes of the page file.
    TScopedFileSizeLimit limit(1000);
    passed = Pass();
  }
  EXPECT_TRUE(passed); // at the 4096th byte
  EXPECT_EQ(FileBytes(path).size(), 1000u);
  EXPECT_EQ(rec->Session->LastError, runtime::errc::ecDeviceWriteError);
  // The handler window is told of the write error exactly once.
  EXPECT_EQ(window.errors, std::vector<int32_t>{runtime::errc::ecDeviceWriteError});
  // The buffer is emptied even though the write failed.
  EXPECT_EQ(rec->Modem->RxCount, 0);
  EXPECT_EQ(runtime::ErrorCodeText(runtime::errc::ecDeviceWriteError), "Device write error");
}

TEST_F(PageSink, OversizedPageEndsTheCall) {
  rec->Session->FaxClass = faxengine::fcClass1;
  // One more stored byte reaches the bound; the byte after it ends the call with
  // ecMidSessionFailure.
  rec->Session->PageBytes = faxengine::kMaxReceivedPageBytes - 1;
  Arrive({0x01, 0x02, 0x03});
  EXPECT_TRUE(Pass());
  EXPECT_EQ(rec->Session->LastError, runtime::errc::ecMidSessionFailure);
  EXPECT_EQ(FileBytes(path), Bytes{0x01}); // what came before the bound is kept
}

// Files of received documents, on the fake clock.
class ReceivedFile : public testing::Test {
protected:
  void SetUp() override {
    dir = Scratch("rxfile");
    scoped_ = std::make_unique<platform::TScopedTickSource>(clock);
    ASSERT_EQ(faxengine::NewFaxReceiver(rec, "QV TEST", nullptr, 0), 0);
    window = std::make_unique<TNamingWindow>(rec);
    rec->Session->HandlerWindow = window->hwnd;
    // Every file the window names is FAX0001.QFF in the scratch folder.
    window->name = dir + "FAX0001.QFF";
  }
  void TearDown() override {
    // Teardown undoes SetUp in reverse order.
    faxengine::FreeFaxReceiver(rec);
    window.reset();
    scoped_.reset();
  }
  // One page as the state machine takes it: number, header, data, completion.
  int Page(const Bytes &data, bool fine, bool wide) {
    ++rec->Session->CurrentPage;
    rec->Modem->FineRes = fine;
    rec->Modem->WideWidth = wide;
    faxengine::WritePageHeader(*rec);
    EXPECT_EQ(rec->Session->LastError, 0);
    rec->Session->PageBytes = 0;
    for (uint8_t b : data) {
      EXPECT_TRUE(faxengine::StoreReceivedByte(*rec, b));
      ++rec->Session->PageBytes;
    }
    faxengine::FlushReceiveBuffer(*rec);
    return faxengine::FinishReceivedPage(*rec);
  }
  bool Create() {
    bool ok = faxengine::CreateReceiveFile(*rec);
    // CreateReceiveFile sets the current page to 1; clearing it lets Page number the first page 1.
    rec->Session->CurrentPage = 0;
    return ok;
  }

  platform::TFakeTickSource clock;
  std::unique_ptr<platform::TScopedTickSource> scoped_;
  TFaxReceiverData *rec = nullptr;
  std::unique_ptr<TNamingWindow> window;
  std::string dir;
};

TEST_F(ReceivedFile, NewFileHeader) {
  clock.SetWallNow(faxtest::LocalTime(2026, 12, 24, 23, 59, 58));
  rec->Session->RemoteID = "+1 555 0100";
  rec->Session->CurrentPage = 7;
  ASSERT_TRUE(faxengine::CreateReceiveFile(*rec));
  // The new file is readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(window->name).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The same name again (the fixed-name mode) replaces the file.
  rec->Session->CurrentPage = 1;
  // This page header is discarded: creating the same name again empties the file, leaving the
  // 64-byte file header alone.
  faxengine::WritePageHeader(*rec);
  ASSERT_TRUE(faxengine::CreateReceiveFile(*rec));
  // A name is requested for each creation. The current page returns to 1 from 7.
  EXPECT_EQ(window->nameRequests, 2);
  EXPECT_EQ(rec->Session->FaxFile, window->name);
  EXPECT_EQ(rec->Session->CurrentPage, 1);
  Bytes bytes = FileBytes(window->name);
  ASSERT_EQ(bytes.size(), 64u);
  faximage::TQffFileHeader h = faximage::UnpackFileHeader(bytes.data());
  EXPECT_TRUE(faximage::HasQffSignature(h));
  EXPECT_EQ(h.DateTime, Packed(faxtest::LocalTime(2026, 12, 24, 23, 59, 58)));
  EXPECT_EQ(faximage::StationIdOf(h), "+1 555 0100         "); // blank-filled to 20
  EXPECT_EQ(h.PageCount, 0);
  EXPECT_EQ(h.FirstPageOffset, 64u);
  // The file descriptor is closed on exec.
  EXPECT_NE(fcntl(fileno(rec->Modem->FaxFileVar), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(ReceivedFile, TwoPagesCompleteTheHeader) {
  clock.SetWallNow(faxtest::LocalTime(2026, 12, 25, 9, 0, 0));
  rec->Session->RemoteID = "+49 30 1234";
  rec->Session->FaxClass = faxengine::fcClass1;
  ASSERT_TRUE(Create());
  Bytes page1(5000, 0x11), page2{0x00, 0x10, 0x01};
  // Fine resolution is stored as pfHighRes and wide width as pfWide, as read back below.
  EXPECT_EQ(Page(page1, true, false), 0);
  clock.AdvanceMs(61'000);
  EXPECT_EQ(Page(page2, false, true), 0);
  faxengine::CloseReceiveFile(*rec);

  // Read back by the format's own readers.
  faximage::TQffFileHeader h;
  ASSERT_EQ(faximage::ReadQffHeader(window->name, h), 0);
  EXPECT_EQ(h.PageCount, 2);
  EXPECT_EQ(faximage::StationIdOf(h), "+49 30 1234"); // as received, not blank-filled
  // The header date is rewritten after the pages: 61 s after 9:00:00, it equals the packed
  // 9:01:00.
  EXPECT_EQ(h.DateTime, Packed(faxtest::LocalTime(2026, 12, 25, 9, 1, 0)));
  faximage::TQffPageHeader p1, p2;
  ASSERT_EQ(faximage::ReadQffPageHeader(window->name, 1, p1), 0);
  ASSERT_EQ(faximage::ReadQffPageHeader(window->name, 2, p2), 0);
  EXPECT_EQ(p1.DataLength, page1.size());
  EXPECT_EQ(p1.Flags, faximage::pfHighRes);
  EXPECT_EQ(p2.DataLength, page2.size());
  EXPECT_EQ(p2.Flags, faximage::pfWide);
  Bytes bytes = FileBytes(window->name);
  // A 64-byte file header, then for each page a 16-byte page header followed by its data; page 1's
  // data begins at 64 + 16 = 80.
  ASSERT_EQ(bytes.size(), 64 + 16 + page1.size() + 16 + page2.size());
  EXPECT_TRUE(std::equal(page1.begin(), page1.end(), bytes.begin() + 80));
  EXPECT_TRUE(std::equal(page2.begin(), page2.end(), bytes.end() - 3));
}

TEST_F(ReceivedFile, BadPageIsCutAndItsNumberReused) {
  rec->Session->RemoteID = "REMOTE";
  rec->Session->FaxClass = faxengine::fcClass2;
  ASSERT_TRUE(Create());
  ASSERT_EQ(Page(Bytes(100, 0x0F), false, false), 0);
  auto good = std::filesystem::file_size(window->name);

  // Page 2 arrives but its status is bad.
  ++rec->Session->CurrentPage;
  faxengine::WritePageHeader(*rec);
  // 5000 bytes exceed the buffer, so part of the bad page reaches the file before it is dropped.
  for (int i = 0; i < 5000; ++i)
    faxengine::StoreReceivedByte(*rec, 0xAA);
  faxengine::FlushReceiveBuffer(*rec);
  // The file is cut back to its size after page 1, and the page number steps back.
  EXPECT_EQ(faxengine::DropReceivedPage(*rec), 0);
  EXPECT_EQ(std::filesystem::file_size(window->name), good);
  EXPECT_EQ(rec->Session->CurrentPage, 1);

  // The next page takes number 2.
  ASSERT_EQ(Page(Bytes(30, 0xF0), true, false), 0);
  EXPECT_EQ(rec->Session->CurrentPage, 2);
  faxengine::CloseReceiveFile(*rec);
  faximage::TQffFileHeader h;
  ASSERT_EQ(faximage::ReadQffHeader(window->name, h), 0);
  EXPECT_EQ(h.PageCount, 2);
  faximage::TQffPageHeader p2;
  ASSERT_EQ(faximage::ReadQffPageHeader(window->name, 2, p2), 0);
  EXPECT_EQ(p2.DataLength, 30u);
  Bytes bytes = FileBytes(window->name);
  EXPECT_EQ(bytes.size(), good + 16 + 30);
  // 0xF0 (11110000) is stored reversed as 0x0F (00001111).
  EXPECT_EQ(bytes.back(), 0x0F); // Class 2 bit order reversed
}

TEST_F(ReceivedFile, FailedCallKeepsTheCompletePages) {
  struct Case {
    const char *what;
    int complete; // pages finished before the failure
    bool inPage;  // a page had started
  };
  const Case cases[] = {
      {"break in page 3", 2, true},
      {"break after page 2 was finished", 2, false},
      {"break in page 1", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window->logs.clear();
    // Each case gets its own file name, so no case reads another's file.
    window->name = dir + "broken" + std::to_string(c.complete) + (c.inPage ? "p" : "") + ".qff";
    // An empty FaxFile makes CreateReceiveFile ask the window for a new name.
    rec->Session->FaxFile.clear();
    ASSERT_TRUE(Create());
    for (int i = 0; i < c.complete; ++i)
      ASSERT_EQ(Page(Bytes(700, uint8_t(i + 1)), false, false), 0);
    auto good = std::filesystem::file_size(window->name);
    if (c.inPage) {
      ++rec->Session->CurrentPage;
      faxengine::WritePageHeader(*rec);
      // 4500 bytes pass the 4096-byte buffer, so part of the broken page is already on disk.
      for (int i = 0; i < 4500; ++i)
        faxengine::StoreReceivedByte(*rec, 0x77);
    }
    // The abort closes the file, logs lcReceiveFail once, and sets the current page to the count
    // of finished pages. It cuts the file back to those pages or removes it when there are none.
    faxengine::AbortReceivedFile(*rec);
    EXPECT_EQ(rec->Modem->FaxFileVar, nullptr);
    EXPECT_EQ(window->logs, std::vector<int>{faxengine::lcReceiveFail});
    EXPECT_EQ(rec->Session->CurrentPage, c.complete);
    if (c.complete == 0) {
      EXPECT_FALSE(std::filesystem::exists(window->name)) << "a file with no page is removed";
      continue;
    }
    EXPECT_EQ(std::filesystem::file_size(window->name), good);
    faximage::TQffFileHeader h;
    ASSERT_EQ(faximage::ReadQffHeader(window->name, h), 0);
    EXPECT_EQ(h.PageCount, c.complete);
  }
  // No file named yet (a refused call): nothing to log.
  window->logs.clear();
  rec->Session->FaxFile.clear();
  // Without a file name nothing is written, so nothing is logged.
  faxengine::AbortReceivedFile(*rec);
  EXPECT_TRUE(window->logs.empty());
}

TEST_F(ReceivedFile, FilesThatCannotBeCreated) {
  std::ofstream(dir + "plain") << "x";
  // The link's target does not exist; the last check shows that creation did not follow the link.
  std::filesystem::create_symlink(dir + "elsewhere.qff", dir + "link.qff");
  struct Case {
    const char *what;
    std::string name;
  };
  const Case cases[] = {
      {"path through a regular file", dir + "plain/FAX0001.QFF"},
      {"missing folder", dir + "gone/FAX0001.QFF"},
      {"link at the name", dir + "link.qff"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window->name = c.name;
    rec->Session->LastError = 0;
    EXPECT_FALSE(faxengine::CreateReceiveFile(*rec));
    EXPECT_LT(rec->Session->LastError, 0);
    EXPECT_EQ(rec->Modem->FaxFileVar, nullptr);
    // Failures here are left for the caller to report, so the window gets no error message.
    EXPECT_TRUE(window->errors.empty()); // the caller reports it
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "elsewhere.qff"));
}

TEST_F(ReceivedFile, PageCountCannotWrap) {
  ASSERT_TRUE(Create());
  rec->Modem->QffHeader.PageCount = faxengine::kMaxReceivedPages;
  rec->Session->CurrentPage = faxengine::kMaxReceivedPages + 1;
  // Finishing one more page past kMaxReceivedPages fails, and the stored count stays at the bound.
  EXPECT_EQ(faxengine::FinishReceivedPage(*rec), runtime::errc::ecMidSessionFailure);
  EXPECT_EQ(rec->Modem->QffHeader.PageCount, faxengine::kMaxReceivedPages);
}

// Writes that stop at a file size limit: every step gives -160, the page ends.
TEST_F(ReceivedFile, FileSizeLimit) {
  rec->Session->RemoteID = "LIMIT";
  rec->Session->FaxClass = faxengine::fcClass1;
  struct Case {
    const char *what;
    rlim_t limit;
  };
  // Each child reports which step failed with -160: 1 create, 2 page header,
  // 3 block write, 4 page completion.
  const Case cases[] = {{"header", 40}, {"page header", 70}, {"page data", 64 + 16 + 1000}};
  int step = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    window->name = dir + "limit" + std::to_string(step) + ".qff";
    // Each run sees the limit only inside its child. 1 to 3 mean the expected step failed with
    // ecDeviceWriteError, 90 to 92 mean it failed with another error, and 50 means nothing failed.
    int result = qvtest::RunWithFileSizeLimit(c.limit, [&] {
      if (!faxengine::CreateReceiveFile(*rec))
        return rec->Session->LastError == runtime::errc::ecDeviceWriteError ? 1 : 90;
      rec->Session->CurrentPage = 1;
      faxengine::WritePageHeader(*rec);
      if (rec->Session->LastError != 0)
        return rec->Session->LastError == runtime::errc::ecDeviceWriteError ? 2 : 91;
      for (int i = 0; i < 4096; ++i)
        if (!faxengine::StoreReceivedByte(*rec, 0x33))
          return rec->Session->LastError == runtime::errc::ecDeviceWriteError &&
                         rec->Modem->RxCount == 0 && window->errors.size() == 1
                     ? 3
                     : 92;
      return 50;
    });
    EXPECT_EQ(result, step);
    // Cases are in step order, so step is the number the next case should report.
    ++step;
  }
}

} // namespace
