// The in-process simulator harness: the clock moved by hand, DTE writes and the
// modem's answers collected and waited for.
#include "tests/modemsim/support/harness.h"

#include <gtest/gtest.h>

#include "faximage/qff_format.h"
#include "platform/byte_order.h"
#include "tests/common/file_io.h"
#include "tests/common/test_dirs.h"
#include "tools/qvmodemsim/options.h"

namespace qvmodemsim {

// Builds an argv as the simulator program would get it, with the program name and "LINK" before
// the test's arguments. It then parses the options and sets the simulation up at the starting
// clock. Both steps report failure through EXPECT, not ASSERT, so the test carries on and fails
// instead of stopping here.
Harness::Harness(std::vector<std::string> args) {
  std::vector<std::string> all{"qvmodemsim", "LINK"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv holds pointers into the strings of all, so all must stay alive until ParseOptions has
  // returned.
  for (auto &a : all)
    argv.push_back(a.data());
  Options options;
  std::string error;
  EXPECT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
  EXPECT_TRUE(sim.Setup(options, now, error)) << error;
}

// Advance(0) runs a single pass at the current time, so the modem takes whatever fits in its input
// room at once.
void Harness::Send(const std::string &bytes) {
  pending += bytes;
  Advance(0);
}

// Each pass gives the modem as many pending bytes as InputRoom allows, pumps the simulation and
// appends the modem's output. It then steps the clock by stepMs, capped at end. For ms=12 and
// stepMs=5, passes run at now, now+5, now+10 and now+12. The check against end comes after a pass,
// so Advance(0) still runs one pass.
void Harness::Advance(int ms, int stepMs) {
  uint64_t end = now + static_cast<uint64_t>(ms);
  for (;;) {
    size_t room = sim.A().InputRoom(now);
    // Bytes beyond the room stay queued for later passes, which is how the modem's flow control
    // holds back the DTE.
    if (room > 0 && !pending.empty()) {
      std::string take = pending.substr(0, room);
      pending.erase(0, take.size());
      sim.A().FromDte(take, now);
    }
    sim.Pump(now);
    out += sim.A().TakeOutput(now);
    if (now >= end)
      break;
    now = std::min(end, now + static_cast<uint64_t>(stepMs));
  }
}

// Checks the output before each 5 ms step and once more after the last one. For maxMs=20 that
// gives five steps, 25 ms of clock in all, before the final check.
bool Harness::WaitFor(const std::string &text, int maxMs) {
  for (int t = 0; t <= maxMs; t += 5) {
    if (out.find(text) != std::string::npos)
      return true;
    Advance(5);
  }
  return out.find(text) != std::string::npos;
}

// The swap hands back everything collected and leaves out empty without copying.
std::string Harness::Take() {
  std::string r;
  r.swap(out);
  return r;
}

// The cut reaches two characters past expect, the line end after a result code. With out
// "AT\r\r\nOK\r\nX" and expect "OK", at is 5 and r is the first 9 characters; "X" stays in out.
// When expect never came, all of out is returned and cleared.
std::string Harness::Command(const std::string &line, const std::string &expect, int maxMs) {
  Send(line + "\r");
  EXPECT_TRUE(WaitFor(expect, maxMs)) << line << " got " << out;
  size_t at = out.find(expect);
  std::string r = out.substr(0, at == std::string::npos ? out.size() : at + expect.size() + 2);
  out.erase(0, r.size());
  return r;
}

// Reads the stream in pairs. DLE DLE gives one DLE. DLE ETX stops and sets end just past the ETX.
// A DLE before any other byte is dropped, and that byte is read as usual. Example:
// "ab\x10\x10c\x10\x03OK" gives data "ab\x10c" and end 7. On false, data holds the partial decode
// and end is left untouched.
bool UnDle(const std::string &stream, std::string &data, size_t &end) {
  data.clear();
  for (size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] != '\x10') {
      data += stream[i];
      continue;
    }
    if (stream[i + 1] == '\x10') {
      data += '\x10';
      ++i;
    } else if (stream[i + 1] == '\x03') {
      end = i + 2;
      return true;
    }
  }
  // The loop never looks at the last byte alone. It is added here unless it is a DLE that may
  // begin a pair.
  if (!stream.empty() && stream.back() != '\x10')
    data += stream.back();
  return false;
}

// Decodes from the first CONNECT line each time and needs both the DLE ETX and a complete final
// line after it. After DLE ETX, "\r\nOK\r\n" gives a=0, b=4 and result "OK". The output before and
// through the final line is dropped, and the rest is kept.
bool Harness::ReadFrame(std::string &frame, std::string &result, int maxMs) {
  if (!WaitFor("CONNECT\r\n", maxMs))
    return false;
  for (int t = 0; t <= maxMs; t += 5) {
    // 9 is the length of "CONNECT\r\n".
    size_t start = out.find("CONNECT\r\n") + 9;
    size_t end = 0;
    if (UnDle(out.substr(start), frame, end)) {
      std::string rest = out.substr(start + end);
      size_t a = rest.find("\r\n");
      size_t b = a == std::string::npos ? a : rest.find("\r\n", a + 2);
      if (b != std::string::npos) {
        result = rest.substr(a + 2, b - a - 2);
        out = rest.substr(b + 2);
        return true;
      }
    }
    Advance(5);
  }
  return false;
}

// The file header carries the page count, cut to 16 bits, and the first page offset from the
// format's constants. Each page follows as its packed header directly followed by its data. The
// file goes into the scratch folder under name.
std::string WriteQff(const std::string &name, const std::vector<QffPage> &pages) {
  faximage::TQffFileHeader fh;
  fh.Signature = faximage::qffSignature;
  fh.PageCount = static_cast<uint16_t>(pages.size());
  fh.FirstPageOffset = faximage::qffFirstPageOffset;
  auto f = faximage::PackFileHeader(fh);
  std::string bytes(f.begin(), f.end());
  for (const QffPage &page : pages) {
    faximage::TQffPageHeader ph;
    ph.DataLength = static_cast<uint32_t>(page.data.size());
    ph.Flags = page.flags;
    auto p = faximage::PackPageHeader(ph);
    bytes += std::string(p.begin(), p.end()) + page.data;
  }
  std::string path = qvtest::ScratchDir() + name;
  qvtest::WriteFile(path, bytes);
  return path;
}

// Each line becomes its length as 16-bit little-endian followed by its bytes. For example, "abc"
// becomes 03 00 'a' 'b' 'c'. Lengths over 65535 are cut to 16 bits.
std::string LineRecords(const std::vector<std::string> &lines) {
  std::string data;
  for (const auto &l : lines) {
    char len[2];
    platform::PutLE16(len, static_cast<uint16_t>(l.size()));
    data.append(len, 2);
    data += l;
  }
  return data;
}

} // namespace qvmodemsim
