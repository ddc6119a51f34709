// From "&Send Fax Now" to the dial: the send dialog in process on its real
// port and dispatcher, a pseudo-terminal modem answering every line "OK" at
// once, Class 2, 20 attempts (QV_BENCH_ATTEMPTS changes the count). Prints
// "send_to_dial_ms" (the click to the first byte of the dial command),
// "floor_ms" (the fixed waits: 12 ticks while looking for the modem and
// 100 ms before each command of the engine up to the dial) and
// "overhead_ms", the difference; the goal is at most 100.
#include "app/settings.h"
#include "app_ui/send_fax_form.h"
#include "app_ui/show_error_form.h"
#include "faxengine/send_fax.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/modal_run.h"
#include "platform/tick_source.h"
#include "serial/testsupport/pty_pair.h"
#include "tests/app/e2e/support/qff_pages.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"

#include <QApplication>
#include <QPushButton>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kComNumber = 7;
constexpr double kSettleMs = 12 * 55.0; // ModemPresent's wait before "AT"
constexpr double kCommandPauseMs = 100; // before each command of the engine

// The modem: answers each line ending in CR with "OK" at once and notes when
// the line's first byte arrived.
class TOkResponder {
public:
  struct TLine {
    std::string text;
    Clock::time_point first;
  };

  explicit TOkResponder(serial::PtyPort &pty) : pty_(pty), thread_([this] { Run(); }) {}
  ~TOkResponder() {
    stop_ = true;
    thread_.join();
  }

  bool DialSeen() const { return dialSeen_; }

  std::vector<TLine> Take() {
    std::lock_guard g(lock_);
    dialSeen_ = false;
    std::vector<TLine> lines;
    lines.swap(lines_);
    return lines;
  }

private:
  void Run() {
    std::string line;
    Clock::time_point first;
    char buf[512];
    while (!stop_) {
      pollfd p{pty_.Master(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      ssize_t n = read(pty_.Master(), buf, sizeof buf);
      const Clock::time_point now = Clock::now();
      if (n <= 0) {
        // No one has the port open: the pty reports a hang-up until it is.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (c == '\r') {
          if (line.empty())
            continue;
          {
            std::lock_guard g(lock_);
            lines_.push_back({line, first});
            if (line.rfind("ATD", 0) == 0)
              dialSeen_ = true;
          }
          line.clear();
          pty_.Send("\r\nOK\r\n");
        } else if (c != '\n') {
          if (line.empty())
            first = now;
          line += c;
        }
      }
    }
  }

  serial::PtyPort &pty_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> dialSeen_ = false;
  std::mutex lock_;
  std::vector<TLine> lines_;
  std::thread thread_;
};

struct TBench {
  std::unique_ptr<QApplication> Qt;
  std::unique_ptr<platform::TQtMessageBridge> Bridge;
  platform::TScriptedMessageService Messages;
  std::unique_ptr<serial::PtyPort> Pty;
  std::unique_ptr<TOkResponder> Modem;
  std::vector<std::string> Errors;
};

TBench &Bench() {
  static TBench *bench = [] {
    qvtest::PrepareTestDirs();
    std::atexit(qvtest::RemoveTestDirs);
    static int argc = 1;
    static char name[] = "bench_send_dial";
    static char *argv[] = {name, nullptr};
    auto *b = new TBench;
    b->Qt = std::make_unique<QApplication>(argc, argv);
    b->Bridge = std::make_unique<platform::TQtMessageBridge>();
    platform::SetMessageService(&b->Messages);
    b->Pty = std::make_unique<serial::PtyPort>(kComNumber);
    if (!b->Pty->Ok()) {
      std::fprintf(stderr, "no pseudo-terminal: %s\n", b->Pty->Error().c_str());
      std::exit(1);
    }
    b->Modem = std::make_unique<TOkResponder>(*b->Pty);
    app::AppSettings = app::TAppSettings{};
    app::AppSettings.ComPort = kComNumber - 1;
    app::AppSettings.FaxClass = 2;
    app::AppSettings.UserFax = "555 0100";
    app::AppSettings.DialAttempts = 1;
    platform::SetModalRunHook([b](QDialog &d) {
      b->Errors.push_back(d.windowTitle().toStdString());
      return app::TShowErrorForm::OkResult;
    });
    return b;
  }();
  return *bench;
}

int Attempts() {
  const char *n = std::getenv("QV_BENCH_ATTEMPTS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 20;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_SendToDial(benchmark::State &state) {
  TBench &b = Bench();
  app::TSendFaxForm form;
  // One page of white rows: the attempt ends at the dial.
  form.DocumentPath = qvtest::ScratchDir() + "page.QFF";
  qvtest::WriteFile(form.DocumentPath, qvtest::QffOfPages({std::string(64, '\0')}));
  form.PhoneNumber = "5550200";
  form.FormActivate();
  double dialMs = 0, floorMs = 0;
  int attempts = 0;
  for (auto _ : state) {
    b.Modem->Take();
    const Clock::time_point start = Clock::now();
    form.SendFaxButton->click();
    auto until = [](const std::function<bool()> &done) {
      return platform::WaitAndPump(done, platform::Ticks().NowMs() + 120000) == platform::wrDone;
    };
    until([&] { return !form.Busy || b.Modem->DialSeen(); });
    state.PauseTiming();
    // The dial is what is timed: the attempt ends there.
    if (form.Busy)
      form.QfxSendFax1->CancelFax();
    const bool over = until([&] { return !form.Busy; });
    std::vector<TOkResponder::TLine> lines = b.Modem->Take();
    std::size_t dial = 0;
    while (dial < lines.size() && lines[dial].text.rfind("ATD", 0) != 0)
      ++dial;
    if (!over || dial == lines.size() || lines[0].text != "AT") {
      for (const auto &l : lines)
        std::fprintf(stderr, "line %s\n", l.text.c_str());
      for (const auto &e : b.Errors)
        std::fprintf(stderr, "error %s\n", e.c_str());
      state.SkipWithError("the attempt did not reach the dial");
      return;
    }
    dialMs += Ms(lines[dial].first - start);
    // Every line after the dialog's "AT", the dial included, is an engine command.
    floorMs += kSettleMs + kCommandPauseMs * double(dial);
    ++attempts;
    state.ResumeTiming();
  }
  dialMs /= attempts;
  floorMs /= attempts;
  state.counters["send_to_dial_ms"] = dialMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["overhead_ms"] = dialMs - floorMs;
  std::printf("send_to_dial_ms %.1f floor_ms %.1f overhead_ms %.1f over %d attempts (goal: "
              "overhead_ms <= 100)\n",
              dialMs, floorMs, dialMs - floorMs, attempts);
}

} // namespace

BENCHMARK(BM_SendToDial)->Iterations(Attempts())->Unit(benchmark::kMillisecond)->UseRealTime();
