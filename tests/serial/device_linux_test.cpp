// The Linux serial device on a pty: line settings, bytes both ways, event
// waits, purge, stop and close, open errors and RS-485 writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "platform/messages.h"
#include "platform/tick_source.h"
#include "serial/device_linux.h"
#include "serial/dispatcher.h"
#include "serial/port_resolver.h"
#include "serial/testsupport/pty_pair.h"
#include "serial/wait_for_text.h"

namespace serial {
namespace {

constexpr int kCom = 5;

class PtyDeviceTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok()) << pty.Error();
    ASSERT_EQ(device.DeviceOpen(kCom, 4096, 4096), 0);
    ASSERT_EQ(
        device.DeviceSetMask(EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK),
        0);
  }

  // Waits for input like the comm-event thread does, then reads all of it.
  std::string ReadDevice(size_t want, int timeoutMs = 1000) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
      uint32_t events = 0;
      EXPECT_EQ(device.DeviceWaitEvent(events, stop, 100), 0);
      uint8_t buf[256];
      int n = device.DeviceRead(buf, sizeof buf);
      if (n > 0)
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return got;
  }

  PtyPort pty{kCom};
  LinuxDevice device;
  Event stop{EventReset::Manual};
};

struct FramingCase {
  uint8_t byteSize, parity, stopBits;
  tcflag_t expected; // CSIZE, parity and stop bits
};

TEST_F(PtyDeviceTest, FramingReachesTheKernelAndReadsBack) {
  const FramingCase cases[] = {
      {7, ODDPARITY, ONESTOPBIT, CS7 | PARENB | PARODD},
      {8, NOPARITY, ONESTOPBIT, CS8},
      {8, EVENPARITY, TWOSTOPBITS, CS8 | PARENB | CSTOPB},
      {7, MARKPARITY, ONESTOPBIT, CS7 | PARENB | CMSPAR | PARODD},
      {7, SPACEPARITY, ONESTOPBIT, CS7 | PARENB | CMSPAR},
      {5, NOPARITY, ONE5STOPBITS, CS5 | CSTOPB},
      {6, EVENPARITY, ONESTOPBIT, CS6 | PARENB},
  };
  // The pty driver forces CS8 and clears PARENB; the rest must reach it as set.
  const tcflag_t framingBits = PARODD | CMSPAR | CSTOPB;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.byteSize) << "/" << int(c.parity) << "/" << int(c.stopBits));
    DCB dcb;
    ASSERT_EQ(device.DeviceGetState(dcb), 0);
    dcb.BaudRate = 14400;
    dcb.ByteSize = c.byteSize;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stopBits;
    ASSERT_EQ(device.DeviceSetState(dcb), 0);

    struct termios2 t;
    ASSERT_EQ(ioctl(device.Handle(), TCGETS2, &t), 0);
    EXPECT_EQ(t.c_cflag & framingBits, c.expected & framingBits);
    EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t(BOTHER));
    EXPECT_EQ(t.c_ospeed, 14400u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);

    DCB back;
    ASSERT_EQ(device.DeviceGetState(back), 0);
    EXPECT_EQ(back, dcb);
  }
}

TEST_F(PtyDeviceTest, FlowControlSettings) {
  DCB dcb;
  ASSERT_EQ(device.DeviceGetState(dcb), 0);
  dcb.fOutX = dcb.fInX = true;
  dcb.XonChar = 0x01;
  dcb.XoffChar = 0x02;
  dcb.fOutxCtsFlow = true;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE; // no Linux counterpart: kept and reported back
  dcb.XonLim = 100;
  dcb.XoffLim = 200;
  ASSERT_EQ(device.DeviceSetState(dcb), 0);
  struct termios2 t;
  ASSERT_EQ(ioctl(device.Handle(), TCGETS2, &t), 0);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  EXPECT_EQ(t.c_cc[VSTART], 0x01);
  EXPECT_EQ(t.c_cc[VSTOP], 0x02);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  DCB back;
  ASSERT_EQ(device.DeviceGetState(back), 0);
  EXPECT_EQ(back, dcb);

  dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = false;
  ASSERT_EQ(device.DeviceSetState(dcb), 0);
  ASSERT_EQ(ioctl(device.Handle(), TCGETS2, &t), 0);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
}

TEST_F(PtyDeviceTest, BadSettingsAreRefused) {
  DCB good;
  ASSERT_EQ(device.DeviceGetState(good), 0);
  auto with = [&](auto change) {
    DCB d = good;
    change(d);
    return device.DeviceSetState(d);
  };
  EXPECT_EQ(with([](DCB &d) { d.BaudRate = 0; }), -1002);
  EXPECT_EQ(with([](DCB &d) { d.ByteSize = 9; }), -1002);
  EXPECT_EQ(with([](DCB &d) { d.ByteSize = 4; }), -1002);
  EXPECT_EQ(with([](DCB &d) { d.Parity = 5; }), -1002);
  EXPECT_EQ(with([](DCB &d) { d.StopBits = ONE5STOPBITS; }), -1002); // only with five data bits
  EXPECT_EQ(with([](DCB &d) { d.ByteSize = 5, d.StopBits = TWOSTOPBITS; }), -1002);
  EXPECT_EQ(device.DeviceEscape(42), -1002);
  DCB after;
  ASSERT_EQ(device.DeviceGetState(after), 0);
  EXPECT_EQ(after, good);
}

TEST_F(PtyDeviceTest, BytesBothWays) {
  ASSERT_TRUE(pty.Send("ATZ\r"));
  EXPECT_EQ(ReadDevice(4), "ATZ\r");

  const std::string reply = "\r\nOK\r\n";
  EXPECT_EQ(device.DeviceWrite(reinterpret_cast<const uint8_t *>(reply.data()), reply.size()),
            int(reply.size()));
  EXPECT_EQ(pty.Receive(reply.size()), reply);

  // All 256 byte values pass unchanged both ways (raw mode).
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  ASSERT_TRUE(pty.Send(all));
  EXPECT_EQ(ReadDevice(all.size()), all);
  EXPECT_EQ(device.DeviceWrite(reinterpret_cast<const uint8_t *>(all.data()), all.size()),
            int(all.size()));
  EXPECT_EQ(pty.Receive(all.size()), all);
}

TEST_F(PtyDeviceTest, InputWakesTheEventWaitAndCountsShowInQueue) {
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.Send("RING");
  });
  auto start = std::chrono::steady_clock::now();
  uint32_t events = 0;
  ASSERT_EQ(device.DeviceWaitEvent(events, stop, 2000), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_EQ(events, EV_RXCHAR);
  EXPECT_LT(waited, std::chrono::milliseconds(500));

  ComStatus status;
  for (int i = 0; i < 100 && status.cbInQue < 4; ++i) {
    device.DeviceGetErrors(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(status.cbInQue, 4u);
  EXPECT_EQ(status.Flags, 0u);
}

TEST_F(PtyDeviceTest, PurgeDropsWaitingInput) {
  ASSERT_TRUE(pty.Send("stale bytes"));
  ComStatus status;
  for (int i = 0; i < 100 && status.cbInQue < 11; ++i) {
    device.DeviceGetErrors(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(status.cbInQue, 11u);
  EXPECT_EQ(device.DevicePurge(true), 0);
  device.DeviceGetErrors(status);
  EXPECT_EQ(status.cbInQue, 0u);
  uint8_t buf[32];
  EXPECT_EQ(device.DeviceRead(buf, sizeof buf), 0);
  EXPECT_EQ(device.DevicePurge(false), 0);

  ASSERT_TRUE(pty.Send("fresh"));
  EXPECT_EQ(ReadDevice(5), "fresh");
}

TEST_F(PtyDeviceTest, StopEndsTheEventWait) {
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.Set();
  });
  uint32_t events = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device.DeviceWaitEvent(events, stop, -1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  stopper.join();
  EXPECT_EQ(events, 0u);
  EXPECT_TRUE(stop.IsSet());
}

TEST_F(PtyDeviceTest, PtyHasNoModemLines) {
  EXPECT_FALSE(device.LinesSupported());
  EXPECT_EQ(device.DeviceGetModemStatus(), MS_CTS_ON | MS_DSR_ON);
  for (int func : {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK, RESETDEV})
    EXPECT_EQ(device.DeviceEscape(func), 0) << func;
}

TEST_F(PtyDeviceTest, SecondOpenIsRefusedUntilTheFirstCloses) {
  LinuxDevice second;
  EXPECT_EQ(second.DeviceOpen(kCom, 4096, 4096), -2008);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(device.DeviceClose(), 0);
  EXPECT_EQ(second.DeviceOpen(kCom, 4096, 4096), 0);
}

TEST_F(PtyDeviceTest, CloseEndsWaitsOnOtherThreads) {
  // Fill the pty until it takes no more, so a writer has to wait.
  std::vector<uint8_t> block(4096, 'x');
  while (device.DeviceWrite(block.data(), block.size()) > 0) {
  }
  using Clock = std::chrono::steady_clock;
  int eventRc = 1, writableRc = 1;
  Clock::time_point eventDone, writableDone;
  std::thread reader([&] {
    uint32_t events = 0;
    eventRc = device.DeviceWaitEvent(events, stop, 3000);
    eventDone = Clock::now();
  });
  std::thread writer([&] {
    writableRc = device.DeviceWaitWritable({}, 3000);
    writableDone = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto closing = Clock::now();
  EXPECT_EQ(device.DeviceClose(), 0);
  reader.join();
  writer.join();
  EXPECT_EQ(eventRc, -2007);
  EXPECT_EQ(writableRc, kDeviceWritable); // the write then reports the closed port
  EXPECT_LT(eventDone - closing, std::chrono::milliseconds(1000));
  EXPECT_LT(writableDone - closing, std::chrono::milliseconds(1000));
  EXPECT_EQ(device.DeviceWrite(block.data(), 1), -2007);
  EXPECT_FALSE(device.IsOpen());
}

// CPU time of the calling thread: the sanitizers' own threads stay out.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST_F(PtyDeviceTest, ClosedMasterIsReportedOnceWithoutSpinning) {
  pty.CloseMaster();
  std::atomic<int> hangups{0}, otherEvents{0};
  double cpu = 0;
  // The comm-event loop as the dispatcher runs it, for one second.
  std::thread loop([&] {
    double cpuBefore = CpuSeconds();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      uint32_t events = 0;
      if (device.DeviceWaitEvent(events, stop, 50) < 0)
        break;
      if (events & EV_RLSD)
        ++hangups;
      else if (events)
        ++otherEvents;
      uint8_t buf[64];
      device.DeviceRead(buf, sizeof buf);
    }
    cpu = CpuSeconds() - cpuBefore;
  });
  loop.join();
  EXPECT_EQ(hangups, 1);
  EXPECT_EQ(otherEvents, 0);
  EXPECT_LT(cpu, 0.1);
}

// A line that goes away is kept as the device's fault for messages, with the
// name the port was opened by. A pty's node goes with its far end, as a USB
// modem's does when it is unplugged: "No such device". The first failure stays.
TEST_F(PtyDeviceTest, VanishedLineIsTheDevicesFault) {
  EXPECT_EQ(device.DeviceFault(), 0);
  EXPECT_EQ(device.DeviceName(), ResolvePortPath(kCom));
  pty.CloseMaster();
  uint32_t events = 0;
  ASSERT_EQ(device.DeviceWaitEvent(events, stop, 2000), 0);
  EXPECT_EQ(events, EV_RLSD);
  EXPECT_EQ(device.DeviceFault(), ENODEV);
  const uint8_t b = 'A';
  EXPECT_LT(device.DeviceWrite(&b, 1), 0);
  EXPECT_EQ(device.DeviceFault(), ENODEV);
}

TEST(PtyDispatcher, AvailReachesAMessageTargetSoonAfterTheMastersWrite) {
  using namespace std::chrono_literals;
  PtyPort pty(kCom);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  TQfxWin32Dispatcher d(nullptr);
  ASSERT_EQ(d.Open("COM5", 14400, 1, 7, 1, 4096, 4096, true, true), 0);
  std::string got;
  std::chrono::steady_clock::time_point firstSeen{};
  platform::HWND own =
      platform::CreateMessageTarget([&](platform::HWND, uint32_t m, uint32_t, int32_t) {
        if (m != qfwTriggerAvail)
          return 0;
        if (got.empty())
          firstSeen = std::chrono::steady_clock::now();
        uint8_t c;
        while (d.ReadChar(c) == 0)
          got += static_cast<char>(c);
        return 0;
      });
  d.AddWindowHandler(own);
  d.RefreshDeliveryFlag(1);
  ASSERT_EQ(d.SetAvailThreshold(1), 0);

  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(pty.Send("RING\r\n"));
  platform::WaitAndPump([&] { return got.size() >= 6; }, platform::Ticks().NowMs() + 2000);
  EXPECT_EQ(got, "RING\r\n");
  EXPECT_LT(firstSeen - sent, 100ms);

  ASSERT_EQ(d.WriteString("ATA\r"), 0);
  EXPECT_EQ(pty.Receive(4), "ATA\r");
  d.Close();
  platform::DestroyMessageTarget(own);
}

std::atomic<int> portLostTold = 0;
std::atomic<uint32_t> portLostError = 0;

// A port whose device goes away (the pty's far end closed, as an unplugged USB
// modem's node goes): a wait for modem text ends at once rather than at its
// time-out, and the handlers hear of it once, with the system's error.
TEST(PtyDispatcher, ALostPortEndsAWaitForTextAndIsToldOnce) {
  using namespace std::chrono_literals;
  PtyPort pty(kCom);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  TQfxWin32Dispatcher d(nullptr);
  ASSERT_EQ(d.Open("COM5", 19200, 0, 8, 1, 4096, 4096, true, true), 0);
  portLostTold = 0;
  d.AddProcHandler([](uint32_t m, uint32_t w, int32_t) {
    if (m == qfwTriggerPortLost) {
      ++portLostTold;
      portLostError = w;
    }
  });
  EXPECT_FALSE(d.PortLost());
  std::thread unplug([&] {
    std::this_thread::sleep_for(200ms);
    pty.CloseMaster();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForText(d, "OK", 182, false, false)); // 10 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  unplug.join();
  EXPECT_TRUE(d.PortLost());
  EXPECT_EQ(d.DeviceFaultText(), ResolvePortPath(kCom) + ": No such device");
  for (int i = 0; i < 500 && portLostTold == 0; ++i)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(portLostTold, 1);
  EXPECT_EQ(portLostError, uint32_t(ENODEV));
  d.Close();
}

TEST(PtyOpen, OpenErrors) {
  PtyPort pty(6);
  ASSERT_TRUE(pty.Ok()) << pty.Error();
  std::string folder = PortFolder();
  std::ofstream(folder + "plain.txt") << "not a terminal";
  ASSERT_EQ(symlink((folder + "plain.txt").c_str(), (folder + "COM7").c_str()), 0);
  ASSERT_EQ(symlink((folder + "nowhere").c_str(), (folder + "COM8").c_str()), 0);
  ASSERT_NE(access("/dev/ttyS249", F_OK), 0);

  struct Case {
    int com;
    int code;
  } cases[] = {
      {7, -2},   // not a terminal
      {8, -2},   // dangling link
      {250, -2}, // no link, no /dev/ttyS249
      {0, -2},   {-1, -2},
  };
  for (const auto &c : cases) {
    LinuxDevice device;
    EXPECT_EQ(device.DeviceOpen(c.com, 4096, 4096), c.code) << "COM" << c.com;
    EXPECT_FALSE(device.IsOpen());
  }

  LinuxDevice fd0;
  EXPECT_EQ(fd0.DeviceOpenFd(0), -2007);

  // A port folder that is a file is a bad path.
  std::string saved = std::getenv("QV_PORTDIR");
  setenv("QV_PORTDIR", (folder + "plain.txt").c_str(), 1);
  LinuxDevice device;
  EXPECT_EQ(device.DeviceOpen(6, 4096, 4096), -3);
  setenv("QV_PORTDIR", saved.c_str(), 1);
  EXPECT_EQ(device.DeviceOpen(6, 4096, 4096), 0);
}

TEST(PtyOpen, LinkNameIsMatchedInAnyCase) {
  int master = -1;
  std::string slave;
  ASSERT_EQ(OpenRawPty(master, slave), 0);
  std::string link = PortFolder() + "cOm12";
  ASSERT_EQ(symlink(slave.c_str(), link.c_str()), 0);
  EXPECT_EQ(ResolvePortPath(12), link);
  EXPECT_EQ(ResolvePortPath(13), "/dev/ttyS12");
  LinuxDevice device;
  EXPECT_EQ(device.DeviceOpen(12, 4096, 4096), 0);
  EXPECT_EQ(device.Path(), link);
  device.DeviceClose();
  unlink(link.c_str());
  close(master);
}

} // namespace
} // namespace serial

namespace serial {
namespace {

// RS-485 on a terminal without the driver's RTS toggle (a pty has none): each
// write raises RTS, goes out whole and lowers RTS once it has left. A reader
// that takes its time still gets every byte in order; a close while the line
// is stalled ends the write at once.
TEST_F(PtyDeviceTest, Rs485WritesWithoutTheDriversToggle) {
  DCB dcb;
  ASSERT_EQ(device.DeviceGetState(dcb), 0);
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  ASSERT_EQ(device.DeviceSetState(dcb), 0);

  std::string block;
  for (int i = 0; i < 60000; ++i)
    block += static_cast<char>('A' + i % 26);
  std::atomic<int> written = -1;
  std::thread writer([&] {
    written = device.DeviceWrite(reinterpret_cast<const uint8_t *>(block.data()),
                                 static_cast<uint32_t>(block.size()));
  });
  std::string got;
  while (got.size() < block.size()) {
    std::string part = pty.Receive(4096, 2000);
    if (part.empty())
      break;
    got += part;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  writer.join();
  EXPECT_EQ(written, static_cast<int>(block.size()));
  EXPECT_EQ(got, block);

  // Nobody reads now: the write waits for room until the port closes.
  std::thread stalled([&] {
    written = device.DeviceWrite(reinterpret_cast<const uint8_t *>(block.data()),
                                 static_cast<uint32_t>(block.size()));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device.DeviceClose(), 0);
  stalled.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_GT(written, 0);
  EXPECT_LT(written, static_cast<int>(block.size()));
}

} // namespace
} // namespace serial
