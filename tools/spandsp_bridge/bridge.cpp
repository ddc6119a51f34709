// The bridge's run: T.31 soft modems on pseudo-terminals, the far end fax
// machine or the second modem, the audio between them in real time, the result.
#include "tools/spandsp_bridge/bridge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

// The modems' own states, for the trace of what SpanDSP's T.31 does.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "serial/testsupport/pty_pair.h"
#include "tools/common/line_timing.h"
#include "tools/common/link_command_line.h"
#include "tools/spandsp_bridge/port_lock.h"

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
// --tcf-scatter: one byte in this many of a training check is spoilt.
constexpr long long kScatterStep = 100;

// --tcf-lead and --tcf-scatter: the training checks one DTE sends.
struct TcfShape {
  std::string tail;     // the DTE's last bytes outside a check
  bool dcs = false;     // a DCS went out since the last check
  int rate = 0;         // bit/s of the check asked for ("AT+FTM=")
  bool asked = false;   // its CONNECT is awaited
  std::string reply;    // the modem's last bytes, for that CONNECT
  bool started = false; // the CONNECT came: the DTE's next bytes are the check
  bool inCheck = false; // they are passing, up to DLE ETX
  bool dle = false;
  bool scatter = false; // this check gets scattered errors
  long long bytes = 0;  // its bytes so far
};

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
  // The slave's lock (the flock our serial layer takes) as /proc/locks names
  // it, and whether the DTE held it in this call: a lock that goes means the
  // DTE closed its port, which drops DTR.
  std::string lockId;
  bool dteHeldLock = false;
  TFlockWatch dteLock;
  // Watch of the DTE's bytes for --spoil-tcf: a DCS frame, then "AT+FTM=", then
  // the check's bytes up to DLE ETX.
  std::string dteTail;   // the last DTE bytes, for the patterns
  bool dcsSent = false;  // a DCS went out since the last training check
  bool spoiling = false; // the check's bytes are being spoilt
  bool spoilDle = false; // the last byte spoilt was a DLE
  // Watch of a far end that sends, in what the modem hands the DTE: a DCS, the
  // DTE's "AT+FRM=" after it (the training check) or without one (a page), and
  // the CONNECT that starts that data, up to its DLE ETX.
  std::string cmdTail;      // the DTE's command line so far
  std::string rxTail;       // the last bytes to the DTE
  bool dcsToDte = false;    // a DCS reached the DTE since its last "AT+FRM="
  int frmAsked = 0;         // the DTE asked for high-speed data: 1 training, 2 a page
  bool rxHighSpeed = false; // that data is flowing to the DTE
  bool rxDle = false;       // its last byte was a DLE
  bool rxSpoiling = false;  // it is a training check being spoilt
  int rxPages = 0;          // page carriers the DTE got
  // --b2b: watch of what this DTE sends: a DCS, then "AT+FTM=" (its training
  // check) or "AT+FTM=" without one (a page), the CONNECT that answers it, the
  // stream's bytes up to DLE ETX and the modem's OK after them.
  std::string txCmd;   // the DTE's last bytes outside a stream
  bool txDcs = false;  // it sent a DCS since its last "AT+FTM="
  int ftmAsked = 0;    // 1 training check, 2 page: waiting for the CONNECT
  int ftmRate = 0;     // bit/s of the modulation it asked for
  std::string txReply; // the modem's last bytes to the DTE
  int txStream = 0;    // 1 or 2 from the CONNECT to the OK
  int txRate = 0;
  bool txData = false;   // stream bytes flowing (until DLE ETX)
  bool txDle = false;    // the last stream byte was a DLE
  long long txBytes = 0; // stream bytes, DLE pairs undoubled
  Clock::time_point txConnectAt;
  int callPages = 0; // pages this DTE started in the current call
  TcfShape tcf;
  Clock::time_point hangupAt;
  Clock::time_point nextRing;
};

// SpanDSP's log handler takes no context: the line's thread names the trace
// it writes to.
thread_local std::function<void(const char *)> spanTrace;

void SpanMessage(int, const char *text) {
  if (spanTrace)
    spanTrace(text);
}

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
  bool callActive = false; // b2b: a call connected and a modem is still off hook
  bool dropArmed = false;  // --drop-in-page: the line goes dead at dropAt
  bool dropOver = false;   // b2b: the dropped call ended; the line is clean again
  Clock::time_point dropAt;

  long long lineSamples = 0; // audio the line has carried

  // Each line: seconds on the wall clock/on the line's sample clock, then what.
  void LogLine(const std::string &what) {
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    log << std::fixed;
    log.precision(3);
    log << t << '/' << static_cast<double>(lineSamples) / kSampleRate << ' ' << what << '\n';
  }
  void Log(const Modem &m, const char *dir, const uint8_t *data, size_t len) {
    if (log.is_open())
      LogLine(m.name + std::string(dir) + Hex(data, len));
  }

  // SpanDSP's own account of the modems (answers, trainings, carriers) goes
  // into the byte log, each line tagged with its modem.
  void TraceModem(Modem &m) {
    if (!log.is_open())
      return;
    const int level = int(SPAN_LOG_FLOW) | int(SPAN_LOG_SHOW_TAG);
    const char *tag = m.name == 'A' ? "A:" : "B:";
    for (logging_state_t *l : {t31_get_logging_state(m.t31), &m.t31->at_state.logging,
                               &m.t31->audio.modems.fast_modems.v17_rx.logging,
                               &m.t31->audio.modems.fast_modems.v29_rx.logging,
                               &m.t31->audio.modems.fast_modems.v27ter_rx.logging}) {
      span_log_set_level(l, level);
      span_log_set_tag(l, tag);
      span_log_set_message_handler(l, SpanMessage);
    }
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
    AllowWidePages(t30);
    fax_set_transmit_on_idle(fax, 1);
    result.connected = true;
  }

  // The far end takes B4 pages (2048 pixels) besides A4: SpanDSP's own sizes
  // (215 mm wide; letter, legal and unlimited lengths) and 255 mm.
  static void AllowWidePages(t30_state_t *t30) {
    t30_set_supported_image_sizes(
        t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH | T30_SUPPORT_US_LETTER_LENGTH |
                 T30_SUPPORT_US_LEGAL_LENGTH | T30_SUPPORT_UNLIMITED_LENGTH);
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
    auto *self = static_cast<Impl *>(m->owner);
    std::string bytes(reinterpret_cast<const char *>(buf), len);
    if (self->WatchesFarSender())
      self->WatchToDte(*m, bytes);
    if (self->WatchesDteSender())
      self->WatchReplies(*m, bytes);
    if (m->tcf.asked)
      self->WatchTcfConnect(*m, bytes);
    self->Log(*m, "<", reinterpret_cast<const uint8_t *>(bytes.data()), len);
    m->out += bytes;
    self->Flush(*m);
    return static_cast<int>(len);
  }

  // The far end sends to our DTE: its training check can be spoilt and the
  // line can go dead in one of its pages.
  bool WatchesFarSender() const {
    return modemCount == 1 && !options.txTiff.empty() &&
           (options.spoilTcf > 0 || options.dropInPage > 0);
  }
  // The streams a DTE sends are followed: back to back, or when the line can
  // go dead in a page our DTE sends to the far end.
  bool WatchesDteSender() const {
    return modemCount == 2 || (options.txTiff.empty() && options.dropInPage > 0);
  }

  void WatchDteCommands(Modem &m, const uint8_t *buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char c = static_cast<char>(buf[i]);
      if (c != '\r') {
        m.cmdTail += c;
        if (m.cmdTail.size() > 16)
          m.cmdTail.erase(0, m.cmdTail.size() - 16);
        continue;
      }
      if (m.cmdTail.find("AT+FRM=") != std::string::npos) {
        m.frmAsked = m.dcsToDte ? 1 : 2;
        m.dcsToDte = false;
      } else if (m.cmdTail.find("AT") != std::string::npos) {
        m.frmAsked = 0;
      }
      m.cmdTail.clear();
    }
  }

  // The far end's high-speed data on its way to the DTE: a training check
  // after a DCS turns into non-zero bytes (DLE pairs kept), so our receiver
  // answers FTT; a page's CONNECT counts the page and may arm the line drop.
  void WatchToDte(Modem &m, std::string &bytes) {
    static const std::string kConnect = "CONNECT\r\n";
    for (char &ch : bytes) {
      auto c = static_cast<uint8_t>(ch);
      if (m.rxHighSpeed) {
        if (m.rxDle) {
          m.rxDle = false;
          if (c == 0x03)
            m.rxHighSpeed = m.rxSpoiling = false;
        } else if (c == 0x10) {
          m.rxDle = true;
        } else if (m.rxSpoiling) {
          ch = 0x55;
        }
        continue;
      }
      m.rxTail += ch;
      if (m.rxTail.size() > 16)
        m.rxTail.erase(0, m.rxTail.size() - 16);
      size_t n = m.rxTail.size();
      if (n >= 3 && m.rxTail[n - 3] == '\xFF' && m.rxTail[n - 2] == '\x13' && (c & 0xFE) == 0x82)
        m.dcsToDte = true;
      if (m.frmAsked != 0 && n >= kConnect.size() &&
          m.rxTail.compare(n - kConnect.size(), kConnect.size(), kConnect) == 0) {
        m.rxHighSpeed = true;
        m.rxDle = false;
        m.rxTail.clear();
        if (m.frmAsked == 1 && result.spoiltTcf < options.spoilTcf) {
          m.rxSpoiling = true;
          ++result.spoiltTcf;
        } else if (m.frmAsked == 2 && ++m.rxPages == options.dropInPage) {
          dropArmed = true;
          dropAt = Clock::now() + std::chrono::seconds(1);
          result.droppedInPage = m.rxPages;
        }
        m.frmAsked = 0;
      }
    }
  }

  static bool EndsWith(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  static void Keep(std::string &tail, char c) {
    tail += c;
    if (tail.size() > 24)
      tail.erase(0, tail.size() - 24);
  }

  // What a DTE sends, outside a stream its commands and HDLC frames, inside
  // one the stream's bytes.
  void WatchDteTx(Modem &m, const uint8_t *buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      auto c = static_cast<char>(buf[i]);
      if (m.txData) {
        if (m.txDle) {
          m.txDle = false;
          if (c == 0x03)
            m.txData = false;
          else
            ++m.txBytes;
        } else if (c == 0x10) {
          m.txDle = true;
        } else {
          ++m.txBytes;
        }
        continue;
      }
      Keep(m.txCmd, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
      size_t len = m.txCmd.size();
      if (len >= 3 && m.txCmd[len - 3] == '\xFF' && m.txCmd[len - 2] == '\x13' &&
          (static_cast<uint8_t>(c) & 0xFE) == 0x82)
        m.txDcs = true;
      if (c != '\r')
        continue;
      size_t at = m.txCmd.rfind("AT+FTM=");
      if (at != std::string::npos) {
        // 24, 48, 72, 96, 121, 145 and their variants: a twelfth of it in 1200 bit/s.
        m.ftmRate = std::atoi(m.txCmd.c_str() + at + 7) / 12 * 1200;
        m.ftmAsked = m.txDcs ? 1 : 2;
        m.txDcs = false;
      } else if (m.txCmd.find("AT") != std::string::npos) {
        m.ftmAsked = 0;
      }
      m.txCmd.clear();
    }
  }

  // The modem's answers to a DTE: the CONNECT that starts a stream it asked
  // for (a page's may arm the line drop), and the OK once the stream is on
  // the line.
  void WatchReplies(Modem &m, const std::string &bytes) {
    static const std::string kConnect = "CONNECT\r\n", kOk = "OK\r\n", kError = "ERROR\r\n",
                             kNoCarrier = "NO CARRIER\r\n";
    for (char c : bytes) {
      Keep(m.txReply, c);
      auto now = Clock::now();
      if (m.ftmAsked != 0 && EndsWith(m.txReply, kConnect)) {
        m.txStream = m.ftmAsked;
        m.ftmAsked = 0;
        m.txRate = m.ftmRate;
        m.txData = true;
        m.txDle = false;
        m.txBytes = 0;
        m.txConnectAt = now;
        if (m.txStream == 2 && ++m.callPages == options.dropInPage && !dropArmed) {
          dropArmed = true;
          dropAt = now + std::chrono::seconds(1);
          result.droppedInPage = m.callPages;
        }
      } else if (m.txStream != 0 && !m.txData && EndsWith(m.txReply, kOk)) {
        if (m.txStream == 2 && m.txRate > 0) {
          result.pageBytes += m.txBytes;
          result.pageSeconds += std::chrono::duration<double>(now - m.txConnectAt).count();
          result.pageLineSeconds += static_cast<double>(m.txBytes) * 8 / m.txRate;
        }
        m.txStream = 0;
      } else if (m.txStream != 0 &&
                 (EndsWith(m.txReply, kError) || EndsWith(m.txReply, kNoCarrier))) {
        m.txStream = 0; // a stream that did not make it onto the line
        m.txData = false;
      }
    }
  }

  bool LineDead() const { return dropArmed && !dropOver && Clock::now() >= dropAt; }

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
      // The dropped call is over: calls after it get a clean line.
      if (wasOffHook && other && dropArmed)
        dropOver = true;
      if (wasOffHook && other && other->offHook && callActive) {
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
    callActive = result.connected = true;
    answering.callPages = calling.callPages = 0;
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
    m.lockId = LockId(m.slavePath);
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
    TraceModem(m);
    return true;
  }

  // A DTE that locks its port and closes it in a call drops DTR: the modem
  // hangs up as a real one does (AT&D2), even in the middle of page data, and
  // sends nothing more. DTEs that take no lock (efax) are not watched.
  void WatchDtr(Modem &m) {
    if (!m.offHook || m.lockId.empty()) {
      m.dteHeldLock = false;
      m.dteLock.Forget();
      return;
    }
    if (m.dteLock.Held(m.lockId)) {
      m.dteHeldLock = true;
      return;
    }
    if (!m.dteHeldLock)
      return;
    m.dteHeldLock = false;
    t31_call_event(m.t31, AT_CALL_EVENT_HANGUP);
    OnControl(m, AT_MODEM_CONTROL_HANGUP, nullptr);
  }

  void ReadDte(Modem &m) {
    uint8_t buf[kReadChunk];
    ssize_t n = read(m.master, buf, sizeof buf);
    if (n <= 0)
      return;
    lastDteInput = Clock::now();
    Log(m, ">", buf, static_cast<size_t>(n));
    if (WatchesFarSender())
      WatchDteCommands(m, buf, static_cast<size_t>(n));
    if (options.spoilTcf > 0)
      SpoilTcf(m, buf, static_cast<size_t>(n));
    if (options.tcfLeadMs > 0 || options.tcfScatter > 0)
      ShapeTcf(m, buf, static_cast<size_t>(n));
    if (WatchesDteSender())
      WatchDteTx(m, buf, static_cast<size_t>(n));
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

  // The DTE's training checks: each goes behind the idle lead, the first ones
  // with an error byte in every kScatterStep. The lead is handed to the modem
  // before the DTE's first byte after the check's CONNECT.
  void ShapeTcf(Modem &m, uint8_t *buf, size_t n) {
    TcfShape &t = m.tcf;
    if (t.started) {
      t.started = false;
      t.inCheck = true;
      t.dle = false;
      t.bytes = 0;
      t.scatter = result.scatteredTcf < options.tcfScatter;
      if (t.scatter)
        ++result.scatteredTcf;
      if (options.tcfLeadMs > 0) {
        std::string lead(static_cast<size_t>(options.tcfLeadMs * t.rate / 8000), '\xFF');
        Log(m, ">lead", reinterpret_cast<const uint8_t *>(lead.data()), lead.size());
        t31_at_rx(m.t31, lead.data(), static_cast<int>(lead.size()));
        ++result.leadTcf;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      auto c = static_cast<uint8_t>(buf[i]);
      if (t.inCheck) {
        if (t.dle) {
          t.dle = false;
          t.inCheck = c != 0x03;
        } else if (c == 0x10) {
          t.dle = true;
        } else if (t.scatter && ++t.bytes % kScatterStep == 0) {
          buf[i] = 0x40;
        }
        continue;
      }
      Keep(t.tail, static_cast<char>(c));
      size_t len = t.tail.size();
      if (len >= 3 && t.tail[len - 3] == '\xFF' && t.tail[len - 2] == '\x13' && (c & 0xFE) == 0x82)
        t.dcs = true;
      size_t at = t.tail.rfind("AT+FTM=");
      if (c != '\r' || at == std::string::npos)
        continue;
      // 24, 48, 72, 96, 121, 145 and their variants: a twelfth of it in 1200 bit/s.
      t.rate = std::atoi(t.tail.c_str() + at + 7) / 12 * 1200;
      t.asked = t.dcs;
      t.dcs = false;
      t.tail.clear();
    }
  }

  // The modem's answer to a training check's "AT+FTM=".
  void WatchTcfConnect(Modem &m, const std::string &bytes) {
    TcfShape &t = m.tcf;
    for (char c : bytes) {
      Keep(t.reply, c);
      if (EndsWith(t.reply, "CONNECT\r\n")) {
        t.asked = false;
        t.started = true;
      } else if (EndsWith(t.reply, "ERROR\r\n") || EndsWith(t.reply, "NO CARRIER\r\n")) {
        t.asked = false;
      }
    }
    if (!t.asked)
      t.reply.clear();
  }

  // 20 ms of audio each way along the delayed line.
  void AudioTick(DelayLine &toFar, DelayLine &toA, DelayLine *toB) {
    int16_t a[kChunk], b[kChunk], delayed[kChunk];
    std::fill_n(a, kChunk, 0);
    std::fill_n(b, kChunk, 0);
    int n = t31_tx(modems[0].t31, a, kChunk);
    (void)n;
    bool dead = LineDead();
    // A modem on hook sends nothing to the far end.
    if (dead || (!toB && !modems[0].offHook))
      std::fill_n(a, kChunk, 0);
    if (toB) {
      t31_tx(modems[1].t31, b, kChunk);
      if (dead)
        std::fill_n(b, kChunk, 0);
      toB->Pass(a, delayed);
      t31_rx(modems[1].t31, delayed, kChunk);
    } else {
      toFar.Pass(a, delayed);
      if (fax) {
        fax_rx(fax, delayed, kChunk);
        fax_tx(fax, b, kChunk);
        if (dead)
          std::fill_n(b, kChunk, 0);
      }
    }
    toA.Pass(b, delayed);
    t31_rx(modems[0].t31, delayed, kChunk);
    lineSamples += kChunk;
  }

  bool Finished() {
    auto now = Clock::now();
    bool quiet = now - lastDteInput > kDteQuiet;
    if (modemCount == 2) {
      bool onHook = !modems[0].offHook && !modems[1].offHook;
      if (callActive && onHook) {
        callActive = false;
        ++result.calls;
      }
      return options.calls > 0 && result.calls >= options.calls && quiet && onHook;
    }
    // After a line drop the run ends once our DTE has hung up and gone quiet.
    if (dropArmed && now >= dropAt && quiet && !modems[0].offHook)
      return true;
    if (result.phaseE)
      return (quiet && !modems[0].offHook) || now - phaseEAt > kHangupGrace;
    return false;
  }

  Result Run() {
    // A late tick is a late frame on the line: a loaded machine must not make one.
    qvtools::RaiseLineThreadPriority();
    start = Clock::now();
    if (log.is_open())
      spanTrace = [this](const char *text) {
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
          line.pop_back();
        LogLine(line);
      };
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
      if (log.is_open() && now - next > 2 * tick)
        LogLine("tick late " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - next).count()) +
                " ms");
      AudioTick(toFar, toA, modemCount == 2 ? &toB : nullptr);
      for (int i = 0; i < modemCount; ++i) {
        Modem &m = modems[i];
        if (m.hungUp) {
          pollfd p{m.master, POLLIN, 0};
          m.hungUp =
              poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN);
        }
        WatchDtr(m);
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
      // Behind (a starved or stopped process): go on from now rather than run
      // the missed ticks in a burst. A burst plays the line faster than real
      // time, so a DTE command that came in time lands late in the audio (an
      // "AT+FRM=" well into the training it answers), which no modem does.
      if (now - next > tick)
        next = now + tick;
    }
    spanTrace = nullptr;
    result.b2b = modemCount == 2;
    result.callsWanted = options.calls;
    if (log.is_open())
      log.flush();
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

int Result::PageBps() const {
  return pageLineSeconds > 0 ? static_cast<int>(std::lround(pageBytes * 8 / pageLineSeconds)) : 0;
}

int Result::ExitCode() const {
  // With --calls 0 a stop is the run's ordinary end.
  if (b2b)
    return connected && !timedOut && (!stopped || callsWanted == 0) ? 0 : 1;
  return phaseE && completion == T30_ERR_OK && droppedInPage == 0 ? 0 : 1;
}

std::string Result::Summary() const {
  std::ostringstream s;
  if (b2b) {
    s << "b2b: " << (connected ? "call connected" : "no call")
      << (timedOut ? ", time limit reached" : "") << (stopped ? ", stopped" : "")
      << (ExitCode() == 0 && !stopped ? ", ended by hang-up" : "") << " calls=" << calls
      << " dials=" << dials << " busy=" << busy << " page_bytes=" << pageBytes;
    s.precision(3);
    s << std::fixed << " page_seconds=" << pageSeconds << " page_bps=" << PageBps();
    if (droppedInPage > 0)
      s << " line dropped in page " << droppedInPage;
    s << TcfShapeSummary();
    return s.str();
  }
  s << "result=" << (ExitCode() == 0 ? "OK" : "FAIL") << " pages=" << pages
    << " bitrate=" << bitRate << " bad_rows=" << badRows << " remote_id=\"" << remoteId << "\"";
  if (spoiltTcf > 0)
    s << " spoilt_tcf=" << spoiltTcf;
  s << TcfShapeSummary();
  if (droppedInPage > 0)
    s << " line dropped in page " << droppedInPage;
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

std::string Result::TcfShapeSummary() const {
  std::string s;
  if (leadTcf > 0)
    s += " lead_tcf=" + std::to_string(leadTcf);
  if (scatteredTcf > 0)
    s += " scattered_tcf=" + std::to_string(scatteredTcf);
  return s;
}

std::string Usage() {
  return "usage: spandsp_bridge LINK [--b2b LINK2] [--receive FILE.tif | --send FILE.tif]\n"
         "       [--id STATION] [--modems V27ter,V29,V17] [--speed FACTOR] [--delay MS]\n"
         "       [--time-limit S] [--ring-interval S] [--log FILE] [--spoil-tcf N]\n"
         "       [--no-fine] [--busy N] [--drop-in-page N] [--calls N]\n"
         "       [--tcf-lead MS] [--tcf-scatter N] [-h | --help]\n";
}

bool ParseOptions(int argc, char **argv, Options &o, std::string &error) {
  using namespace qvtools;
  // A call for help is answered whatever else the line holds.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
      o.help = true;
      return true;
    }
  auto modems = [&o](const std::string &value, std::string &error) {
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
    return true;
  };
  const std::vector<TOption> options = {
      Flag("--no-fine", o.noFine),
      Text("--b2b", o.link2),
      Text("--receive", o.rxTiff),
      Text("--send", o.txTiff),
      Text("--id", o.stationId),
      Text("--log", o.byteLog),
      Whole("--busy", 0, 1000, o.busy),
      Whole("--spoil-tcf", 0, 1000, o.spoilTcf),
      Whole("--calls", 0, 100000, o.calls),
      Whole("--tcf-lead", 0, 5000, o.tcfLeadMs),
      Whole("--tcf-scatter", 0, 1000, o.tcfScatter),
      Whole("--drop-in-page", 1, 9999, o.dropInPage),
      Decimal("--speed", 0.1, 100, o.speed),
      Whole("--delay", 0, 2000, o.delayMs),
      Whole("--time-limit", 1, 86400, o.timeLimitS),
      Whole("--ring-interval", 1, 60, o.ringIntervalS),
      Value("--modems", modems),
  };
  if (!ParseLinkCommandLine(argc, argv, options, o.link, error))
    return false;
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
