// A private CUPS scheduler for one test: its own folder, a local socket only,
// our backend, started and stopped by the test; never the system's.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/run_program.h"

namespace pttest {

class TPrivateCups {
public:
  // folder: made 0755 with etc/ spool/ spool/tmp/ cache/ log/ run/ lib/
  // (linktest::ReachableFolder gives one that lp reaches and whose socket
  // path fits); backend: the printfax program to install, with the guard
  // notifier built beside it; env: "NAME=value" settings the scheduler gives
  // its backends.
  TPrivateCups(std::string folder, const std::string &backend, const std::vector<std::string> &env);
  ~TPrivateCups(); // Stop()

  // Starts cupsd and waits until `lpstat -r` answers (at most 10 s).
  bool Start();
  // SIGTERM, at most 10 s, then SIGKILL; the folder is removed.
  void Stop();

  const std::string &Socket() const { return socket_; }
  const std::string &Folder() const { return folder_; }
  std::string ErrorLog() const;
  // Runs a CUPS client program (lp, lpadmin, lpstat, cupsfilter) on this server.
  platform::TRunResult Client(std::vector<std::string> argv) const;

private:
  std::string folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

} // namespace pttest
