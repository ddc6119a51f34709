// Writing the capture files: time-stamped commands, bytes, frames, notes and
// the pages.
#include "tools/qvmodemsim/capture.h"

#include <cstdio>
#include <filesystem>

#include "tools/qvmodemsim/t30.h"

namespace qvmodemsim {

bool Capture::Open(const std::string &dir, std::string &error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "capture folder " + dir + ": " + ec.message();
    return false;
  }
  // Logs go in dir_ with a slash ensured: "cap" becomes "cap/"; each Open truncates the three
  // logs.
  dir_ = dir.back() == '/' ? dir : dir + "/";
  commands_.open(dir_ + "commands.log", std::ios::trunc);
  bytes_.open(dir_ + "bytes.log", std::ios::trunc);
  frames_.open(dir_ + "frames.log", std::ios::trunc);
  // Any log that failed to open fails the whole Open.
  if (!commands_ || !bytes_ || !frames_) {
    error = "capture folder " + dir + ": cannot write its logs";
    commands_.close();
    return false;
  }
  return true;
}

std::string Capture::Stamp(uint64_t nowMs) const {
  char b[24];
  // Milliseconds since startMs_, right-aligned in eight columns plus a space: 1234 gives "    1234
  // ".
  std::snprintf(b, sizeof b, "%8llu ", static_cast<unsigned long long>(nowMs - startMs_));
  return b;
}

void Capture::Command(uint64_t nowMs, std::string_view line) {
  if (IsOpen())
    commands_ << Stamp(nowMs) << line << std::endl;
}

void Capture::Bytes(uint64_t nowMs, bool fromDte, std::string_view bytes) {
  if (IsOpen() && !bytes.empty())
    bytes_ << Stamp(nowMs) << (fromDte ? "> " : "< ") << Hex(bytes) << '\n' << std::flush;
}

void Capture::Frame(uint64_t nowMs, const char *dir, std::string_view frame, bool fcsOk) {
  if (!IsOpen())
    return;
  // The name comes from the third byte; a frame under three bytes is logged as "short" with its
  // hex.
  std::string name = frame.size() >= 3 ? FrameName(static_cast<uint8_t>(frame[2])) : "short";
  frames_ << Stamp(nowMs) << dir << ' ' << name << (fcsOk ? "" : " bad-fcs") << ": " << Hex(frame)
          << std::endl;
}

void Capture::Note(uint64_t nowMs, std::string_view text) {
  if (IsOpen())
    frames_ << Stamp(nowMs) << "-- " << text << std::endl;
}

void Capture::Page(int number, std::string_view data) {
  if (!IsOpen())
    return;
  // One file per page number, overwritten if the same number comes again.
  std::ofstream out(dir_ + "page-" + std::to_string(number) + ".raw",
                    std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

} // namespace qvmodemsim
