#include "tools/spandsp_bridge/bridge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spandsp.h>

#include "serial/testsupport/pty_pair.h"

namespace spandspbridge {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 8000;
constexpr int kChunk = 160; // 20 ms
constexpr int kReadChunk = 128;
constexpr char kXon = 0x11, kXoff = 0x13;
// After the far end's phase E the DTE gets time to hang up and reset the
// modem: the run ends once it has been quiet this long, or at the grace.
constexpr auto kDteQuiet = std::chrono::milliseconds(1500);
constexpr auto kHangupGrace = std::chrono::seconds(10);
// A hang-up reaches the other modem this long after the line delay, so the
// last frame (DCN) still arrives in full.
constexpr auto kHangupNotice = std::chrono::milliseconds(500);

// Audio on its way along one direction of the line.
class DelayLine {
public:
  explicit DelayLine(int samples) : samples_(static_cast<size_t>(samples), 0) {}
  void Pass(const int16_t *in, int16_t *out) {
    samples_.insert(samples_.end(), in, in + kChunk);
    std::copy_n(samples_.begin(), kChunk, out);
    samples_.erase(samples_.begin(), samples_.begin() + kChunk);
  }

private:
  std::deque<int16_t> samples_;
};

struct Modem {
  void *owner = nullptr; // the Bridge::Impl
  char name = 'A';
  int master = -1;
  int slaveHold = -1; // keeps the master from seeing a hang-up between DTE opens
  std::string slavePath;
  std::string link;
  t31_state_t *t31 = nullptr;
  std::string out; // bytes waiting for the DTE
  bool cts = true;
  bool hungUp = false;
  bool offHook = false;
  bool ringing = false;
  bool answerWaiting = false; // answered before any call rang (b2b)
  bool hangupDue = false; // the other side hung up; told once the line has carried its last audio
  // Watch of the DTE's bytes for --spoil-tcf: a DCS frame, then "AT+FTM=", then
  // the check's bytes up to DLE ETX.
  std::string dteTail;   // the last DTE bytes, for the patterns
  bool dcsSent = false;  // a DCS went out since the last training check
  bool spoiling = false; // the check's bytes are being spoilt
  bool spoilDle = false; // the last byte spoilt was a DLE
  Clock::time_point hangupAt;
  Clock::time_point nextRing;
};

std::string Hex(const uint8_t *data, size_t len) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < len; ++i) {
    std::snprintf(b, sizeof b, " %02X", data[i]);
    s += b;
  }
  return s;
}

} // namespace

struct Bridge::Impl {
  Options options;
  Modem modems[2];
  int modemCount = 1;
  fax_state_t *fax = nullptr;
  bool farRinging = false; // send mode: ringing modem A
  int stopFd = -1;
  Result result;
  Clock::time_point start;
  Clock::time_point phaseEAt;
  Clock::time_point lastDteInput;
  std::ofstream log;
  bool b2bConnected = false;

  void Log(const Modem &m, const char *dir, const uint8_t *data, size_t len) {
    if (!log.is_open())
      return;
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    log << std::fixed;
    log.precision(3);
    log << t << ' ' << m.name << dir << Hex(data, len) << '\n';
  }

  void Flush(Modem &m) {
    while (!m.out.empty()) {
      ssize_t n = write(m.master, m.out.data(), m.out.size());
      if (n <= 0)
        return; // full or no DTE: poll for POLLOUT later
      m.out.erase(0, static_cast<size_t>(n));
    }
  }

  void StartFarEnd(bool callingParty) {
    fax = fax_init(nullptr, callingParty);
    t30_state_t *t30 = fax_get_t30_state(fax);
    t30_set_tx_ident(t30, options.stationId.c_str());
    t30_set_supported_modems(t30, options.modems);
    t30_set_ecm_capability(t30, 0);
    if (callingParty)
      t30_set_tx_file(t30, options.txTiff.c_str(), -1, -1);
    else
      t30_set_rx_file(t30, options.rxTiff.c_str(), -1);
    t30_set_phase_e_handler(t30, PhaseE, this);
    if (options.noFine)
      t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION);
    fax_set_transmit_on_idle(fax, 1);
    result.connected = true;
  }

  static void PhaseE(t30_state_t *t30, void *user, int completion) {
    auto *self = static_cast<Impl *>(user);
    t30_stats_t stats;
    t30_get_transfer_statistics(t30, &stats);
    Result &r = self->result;
    r.phaseE = true;
    r.completion = completion;
    r.completionText = t30_completion_code_to_str(completion);
    r.pages = self->options.txTiff.empty() ? stats.pages_rx : stats.pages_tx;
    r.bitRate = stats.bit_rate;
    r.badRows = stats.bad_rows;
    const char *id = t30_get_rx_ident(t30);
    r.remoteId = id ? id : "";
    self->phaseEAt = Clock::now();
  }

  static int AtTx(at_state_t *, void *user, const uint8_t *buf, size_t len) {
    auto *m = static_cast<Modem *>(user);
    static_cast<Impl *>(m->owner)->Log(*m, "<", buf, len);
    m->out.append(reinterpret_cast<const char *>(buf), len);
    static_cast<Impl *>(m->owner)->Flush(*m);
    return static_cast<int>(len);
  }

  static int Control(t31_state_t *, void *user, int op, const char *num) {
    auto *m = static_cast<Modem *>(user);
    return static_cast<Impl *>(m->owner)->OnControl(*m, op, num);
  }

  int OnControl(Modem &m, int op, const char *num) {
    Modem *other = modemCount == 2 ? &modems[m.name == 'A' ? 1 : 0] : nullptr;
    switch (op) {
    case AT_MODEM_CONTROL_CALL:
      if (++result.dials <= options.busy) {
        ++result.busy;
        t31_call_event(m.t31, AT_CALL_EVENT_BUSY);
        break;
      }
      m.offHook = true;
      if (other && other->answerWaiting) {
        other->answerWaiting = false;
        Connect(*other, m);
      } else if (other) {
        other->ringing = true;
        other->nextRing = Clock::now();
      } else if (!options.txTiff.empty()) {
        t31_call_event(m.t31, AT_CALL_EVENT_BUSY); // the far end is busy calling us
      } else {
        StartFarEnd(false);
        t31_call_event(m.t31, AT_CALL_EVENT_CONNECTED);
      }
      break;
    case AT_MODEM_CONTROL_ANSWER:
      m.offHook = true;
      if (other && m.ringing) {
        m.ringing = false;
        Connect(m, *other);
      } else if (other) {
        m.answerWaiting = true; // a DTE that answers at once: connect when the other dials
      } else if (!other && farRinging) {
        farRinging = m.ringing = false;
        StartFarEnd(true);
        t31_call_event(m.t31, AT_CALL_EVENT_ANSWERED);
      }
      break;
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK: {
      bool wasOffHook = m.offHook;
      // Cleared first: the other modem's hang-up comes back through here.
      m.offHook = m.answerWaiting = false;
      if (other)
        other->ringing = false;
      if (wasOffHook && other && other->offHook && b2bConnected) {
        other->hangupDue = true;
        other->hangupAt = Clock::now() + std::chrono::milliseconds(options.delayMs) + kHangupNotice;
      }
      break;
    }
    case AT_MODEM_CONTROL_OFFHOOK:
      m.offHook = true;
      break;
    case AT_MODEM_CONTROL_CTS: {
      // The modem's transmit buffer: hold the DTE back with XOFF, and stop reading.
      bool on = num != nullptr;
      if (on != m.cts) {
        m.cts = on;
        m.out += on ? kXon : kXoff;
        Flush(m);
      }
      break;
    }
    default:
      break;
    }
    return 0;
  }

  void Connect(Modem &answering, Modem &calling) {
    b2bConnected = result.connected = true;
    t31_call_event(answering.t31, AT_CALL_EVENT_ANSWERED);
    t31_call_event(calling.t31, AT_CALL_EVENT_CONNECTED);
  }

  bool MakeModem(Modem &m, const std::string &link, std::string &error) {
    m.owner = this;
    int rc = serial::OpenRawPty(m.master, m.slavePath);
    if (rc < 0) {
      error = std::string("pty: ") + std::strerror(-rc);
      return false;
    }
    m.slaveHold = open(m.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error = link + " exists and is not a link";
        return false;
      }
      unlink(link.c_str());
    }
    if (symlink(m.slavePath.c_str(), link.c_str()) < 0) {
      error = "link " + link + ": " + std::strerror(errno);
      return false;
    }
    m.link = link;
    m.t31 = t31_init(nullptr, AtTx, &m, Control, &m, nullptr, nullptr);
    if (!m.t31) {
      error = "t31_init failed";
      return false;
    }
    t31_set_transmit_on_idle(m.t31, 1);
    return true;
  }

  void ReadDte(Modem &m) {
    uint8_t buf[kReadChunk];
    ssize_t n = read(m.master, buf, sizeof buf);
    if (n <= 0)
      return;
    lastDteInput = Clock::now();
    Log(m, ">", buf, static_cast<size_t>(n));
    if (options.spoilTcf > 0)
      SpoilTcf(m, buf, static_cast<size_t>(n));
    t31_at_rx(m.t31, reinterpret_cast<const char *>(buf), static_cast<int>(n));
  }

  // The training check after a DCS turns into non-zero bytes (never a DLE), so
  // the far end finds it bad and answers FTT.
  void SpoilTcf(Modem &m, uint8_t *buf, size_t n) {
    static const std::string kDcs("\xFF\x13\x83", 3);
    static const std::string kTrain = "AT+FTM=";
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = buf[i];
      if (m.spoiling) {
        if (m.spoilDle) {
          m.spoilDle = false;
          if (c == 0x03) { // DLE ETX ends the check
            m.spoiling = false;
            continue;
          }
          buf[i] = 0x55;
          continue;
        }
        if (c == 0x10) {
          m.spoilDle = true;
          continue;
        }
        buf[i] = 0x55;
        continue;
      }
      m.dteTail += static_cast<char>(c);
      if (m.dteTail.size() > 16)
        m.dteTail.erase(0, m.dteTail.size() - 16);
      if (m.dteTail.size() >= kDcs.size() &&
          m.dteTail.compare(m.dteTail.size() - kDcs.size(), kDcs.size(), kDcs) == 0)
        m.dcsSent = true;
      size_t at = m.dteTail.rfind(kTrain);
      if (c == '\r' && m.dcsSent && at != std::string::npos &&
          result.spoiltTcf < options.spoilTcf) {
        m.dcsSent = false;
        m.spoiling = true;
        m.spoilDle = false;
        ++result.spoiltTcf;
        m.dteTail.clear();
      }
    }
  }

  // 20 ms of audio each way along the delayed line.
  void AudioTick(DelayLine &toFar, DelayLine &toA, DelayLine *toB) {
    int16_t a[kChunk], b[kChunk], delayed[kChunk];
    std::fill_n(a, kChunk, 0);
    std::fill_n(b, kChunk, 0);
    int n = t31_tx(modems[0].t31, a, kChunk);
    (void)n;
    if (toB) {
      t31_tx(modems[1].t31, b, kChunk);
      toB->Pass(a, delayed);
      t31_rx(modems[1].t31, delayed, kChunk);
    } else {
      toFar.Pass(a, delayed);
      if (fax) {
        fax_rx(fax, delayed, kChunk);
        fax_tx(fax, b, kChunk);
      }
    }
    toA.Pass(b, delayed);
    t31_rx(modems[0].t31, delayed, kChunk);
  }

  bool Finished() {
    auto now = Clock::now();
    bool quiet = now - lastDteInput > kDteQuiet;
    if (result.phaseE)
      return (quiet && !modems[0].offHook) || now - phaseEAt > kHangupGrace;
    return b2bConnected && quiet && !modems[0].offHook && !modems[1].offHook;
  }

  Result Run() {
    start = Clock::now();
    auto limit = start + std::chrono::seconds(options.timeLimitS);
    auto tick = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(0.020 / options.speed));
    int delaySamples = options.delayMs * kSampleRate / 1000;
    DelayLine toFar(delaySamples), toA(delaySamples), toB(delaySamples);
    if (!options.txTiff.empty() && modemCount == 1) {
      farRinging = true;
      modems[0].ringing = true;
      modems[0].nextRing = start;
    }
    auto next = start + tick;
    for (;;) {
      auto now = Clock::now();
      if (now >= limit) {
        result.timedOut = true;
        break;
      }
      if (Finished())
        break;
      pollfd fds[3];
      fds[0] = {stopFd, POLLIN, 0};
      for (int i = 0; i < modemCount; ++i) {
        Modem &m = modems[i];
        short ev = static_cast<short>((m.cts ? POLLIN : 0) | (m.out.empty() ? 0 : POLLOUT));
        // A hung-up master would report itself at once: look again on the next tick.
        fds[i + 1] = {m.hungUp ? -1 : m.master, ev, 0};
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      int rc = poll(fds, static_cast<nfds_t>(modemCount + 1),
                    static_cast<int>(std::max<long long>(0, wait) + 1));
      if (rc < 0 && errno != EINTR)
        break;
      if (fds[0].revents & POLLIN) {
        result.stopped = true;
        break;
      }
      for (int i = 0; i < modemCount; ++i) {
        Modem &m = modems[i];
        short rev = fds[i + 1].revents;
        if (rev & POLLIN)
          ReadDte(m);
        else if (rev & (POLLHUP | POLLERR))
          m.hungUp = true;
        if (rev & POLLOUT)
          Flush(m);
      }
      now = Clock::now();
      if (now < next)
        continue;
      AudioTick(toFar, toA, modemCount == 2 ? &toB : nullptr);
      for (int i = 0; i < modemCount; ++i) {
        Modem &m = modems[i];
        if (m.hungUp) {
          pollfd p{m.master, POLLIN, 0};
          m.hungUp =
              poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN);
        }
        if (m.hangupDue && now >= m.hangupAt) {
          m.hangupDue = false;
          if (m.offHook)
            t31_call_event(m.t31, AT_CALL_EVENT_HANGUP);
        }
        if (m.ringing && !m.offHook && now >= m.nextRing) {
          t31_call_event(m.t31, AT_CALL_EVENT_ALERTING);
          m.nextRing = now + std::chrono::seconds(options.ringIntervalS);
        }
      }
      next += tick;
      // Far behind (a stopped process): do not burst to catch up.
      if (now - next > std::chrono::milliseconds(200))
        next = now + tick;
    }
    result.b2b = modemCount == 2;
    return result;
  }

  ~Impl() {
    for (Modem &m : modems) {
      if (m.t31)
        t31_free(m.t31);
      if (m.slaveHold >= 0)
        close(m.slaveHold);
      if (m.master >= 0)
        close(m.master);
      if (!m.link.empty()) {
        char target[512];
        ssize_t n = readlink(m.link.c_str(), target, sizeof target - 1);
        if (n > 0 && m.slavePath == std::string(target, static_cast<size_t>(n)))
          unlink(m.link.c_str());
      }
    }
    if (fax)
      fax_free(fax);
    if (stopFd >= 0)
      close(stopFd);
  }
};

int Result::ExitCode() const {
  if (b2b)
    return connected && !timedOut && !stopped ? 0 : 1;
  return phaseE && completion == T30_ERR_OK ? 0 : 1;
}

std::string Result::Summary() const {
  std::ostringstream s;
  if (b2b) {
    s << "b2b: " << (connected ? "call connected" : "no call")
      << (timedOut ? ", time limit reached" : "") << (stopped ? ", stopped" : "")
      << (ExitCode() == 0 ? ", ended by hang-up" : "") << " dials=" << dials << " busy=" << busy;
    return s.str();
  }
  s << "result=" << (ExitCode() == 0 ? "OK" : "FAIL") << " pages=" << pages
    << " bitrate=" << bitRate << " bad_rows=" << badRows << " remote_id=\"" << remoteId << "\"";
  if (spoiltTcf > 0)
    s << " spoilt_tcf=" << spoiltTcf;
  if (phaseE)
    s << " (" << completionText << ")";
  else
    s << (timedOut    ? " (time limit reached)"
          : stopped   ? " (stopped)"
          : connected ? " (no phase E)"
                      : " (no call)");
  s << " dials=" << dials << " busy=" << busy;
  return s.str();
}

std::string Usage() {
  return "usage: spandsp_bridge LINK [--b2b LINK2] [--receive FILE.tif | --send FILE.tif]\n"
         "       [--id STATION] [--modems V27ter,V29,V17] [--speed FACTOR] [--delay MS]\n"
         "       [--time-limit S] [--ring-interval S] [--log FILE] [--spoil-tcf N]\n"
         "       [--no-fine] [--busy N]\n";
}

bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
  auto number = [&](const std::string &text, double lo, double hi, double &out) {
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(out >= lo && out <= hi)) {
      error = "bad number: " + text;
      return false;
    }
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-fine") {
      o.noFine = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0) {
      if (!o.link.empty()) {
        error = "more than one link: " + arg;
        return false;
      }
      o.link = arg;
      continue;
    }
    if (i + 1 >= argc) {
      error = "missing value for " + arg;
      return false;
    }
    std::string value = argv[++i];
    double n = 0;
    if (arg == "--b2b")
      o.link2 = value;
    else if (arg == "--receive")
      o.rxTiff = value;
    else if (arg == "--send")
      o.txTiff = value;
    else if (arg == "--id")
      o.stationId = value;
    else if (arg == "--log")
      o.byteLog = value;
    else if (arg == "--busy") {
      if (!number(value, 0, 1000, n))
        return false;
      o.busy = static_cast<int>(n);
    } else if (arg == "--spoil-tcf") {
      if (!number(value, 0, 1000, n))
        return false;
      o.spoilTcf = static_cast<int>(n);
    } else if (arg == "--speed") {
      if (!number(value, 0.1, 100, n))
        return false;
      o.speed = n;
    } else if (arg == "--delay") {
      if (!number(value, 0, 2000, n))
        return false;
      o.delayMs = static_cast<int>(n);
    } else if (arg == "--time-limit") {
      if (!number(value, 1, 86400, n))
        return false;
      o.timeLimitS = static_cast<int>(n);
    } else if (arg == "--ring-interval") {
      if (!number(value, 1, 60, n))
        return false;
      o.ringIntervalS = static_cast<int>(n);
    } else if (arg == "--modems") {
      o.modems = 0;
      std::stringstream list(value);
      std::string name;
      while (std::getline(list, name, ',')) {
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == "v27ter")
          o.modems |= T30_SUPPORT_V27TER;
        else if (name == "v29")
          o.modems |= T30_SUPPORT_V29;
        else if (name == "v17")
          o.modems |= T30_SUPPORT_V17;
        else {
          error = "unknown modem: " + name;
          return false;
        }
      }
    } else {
      error = "unknown option: " + arg;
      return false;
    }
  }
  if (o.link.empty()) {
    error = "no link path given";
    return false;
  }
  if (o.modems == 0) {
    error = "no modem chosen";
    return false;
  }
  return true;
}

Bridge::Bridge(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Bridge::~Bridge() = default;

bool Bridge::Start(std::string &error) {
  Impl &b = *impl_;
  if (b.stopFd < 0) {
    error = "eventfd failed";
    return false;
  }
  if (!b.options.txTiff.empty() && access(b.options.txTiff.c_str(), R_OK) != 0) {
    error = "cannot read " + b.options.txTiff;
    return false;
  }
  if (!b.options.byteLog.empty()) {
    b.log.open(b.options.byteLog);
    if (!b.log) {
      error = "cannot write " + b.options.byteLog;
      return false;
    }
  }
  b.modems[0].name = 'A';
  b.modems[1].name = 'B';
  if (!b.MakeModem(b.modems[0], b.options.link, error))
    return false;
  if (!b.options.link2.empty()) {
    b.modemCount = 2;
    if (!b.MakeModem(b.modems[1], b.options.link2, error))
      return false;
  }
  return true;
}

Result Bridge::Run() { return impl_->Run(); }

void Bridge::Stop() {
  uint64_t one = 1;
  if (write(impl_->stopFd, &one, sizeof one) < 0) {
    // Counter full: already stopping.
  }
}

} // namespace spandspbridge
