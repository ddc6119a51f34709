// What a simulated modem saw and said, written to a folder: the DTE's command
// lines with their times, every byte both ways, the frames decoded, and each
// page's data un-doubled (page-N.raw, line bit order).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace qvmodemsim {

class Capture {
public:
  // Creates dir (and its parents) and opens the logs; false with a message.
  bool Open(const std::string &dir, std::string &error);
  bool IsOpen() const { return commands_.is_open(); }
  const std::string &Dir() const { return dir_; }
  void SetStart(uint64_t startMs) { startMs_ = startMs; }

  void Command(uint64_t nowMs, std::string_view line);
  void Bytes(uint64_t nowMs, bool fromDte, std::string_view bytes);
  // dir: "dte>" for frames the DTE sent, "<dte" for frames it got.
  void Frame(uint64_t nowMs, const char *dir, std::string_view frame, bool fcsOk);
  void Note(uint64_t nowMs, std::string_view text);
  void Page(int number, std::string_view data);

private:
  std::string Stamp(uint64_t nowMs) const;
  std::string dir_;
  uint64_t startMs_ = 0;
  std::ofstream commands_, bytes_, frames_;
};

} // namespace qvmodemsim
