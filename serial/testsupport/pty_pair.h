// Pseudo-terminal pairs linked as COMn ports, for tests that need a real
// terminal device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace serial {

// Opens a raw pseudo-terminal pair. master gets the master fd (close-on-exec,
// non-blocking), slavePath the slave's device path. 0 or -errno.
int OpenRawPty(int &master, std::string &slavePath);

// A raw pty pair whose slave is linked as COMn in the port folder, so the port
// resolver finds it. The link goes and the master closes on destruction.
class PtyPort {
public:
  explicit PtyPort(int comNumber);
  ~PtyPort();
  PtyPort(const PtyPort &) = delete;
  PtyPort &operator=(const PtyPort &) = delete;

  bool Ok() const { return master_ >= 0; }
  const std::string &Error() const { return error_; }
  int Master() const { return master_; }
  const std::string &SlavePath() const { return slavePath_; }
  const std::string &LinkPath() const { return linkPath_; }

  // Writes all bytes to the master (bounded by timeoutMs); false on failure.
  bool Send(const std::string &bytes, int timeoutMs = 1000);
  // Reads from the master until want bytes came or timeoutMs passed.
  std::string Receive(size_t want, int timeoutMs = 1000);
  // Hangs up the far end: the slave then sees POLLHUP and EIO.
  void CloseMaster();

private:
  int master_ = -1;
  std::string slavePath_;
  std::string linkPath_;
  std::string error_;
};

} // namespace serial
