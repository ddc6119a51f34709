// The fax program run unattended by an end-to-end test: its program folder
// (QV.INI, outgoing rows written by the program's own table code, SEND/
// files), its own folders and answers file, steps added while it runs, and
// bounded waits for the lines it logs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "app/fax_tables.h"

namespace qvtest {

class TQvProgram {
public:
  // root: a folder of the test's scratch folder that holds everything of
  // this program (app/, win/, run/ and the answers file). The port folder is
  // shared with the test, which puts modems there.
  explicit TQvProgram(const std::string &root);
  ~TQvProgram(); // stops a program still running

  // QV.INI entries, written before the start.
  void Setting(const std::string &section, const std::string &key, const std::string &value);
  // A row of the outgoing list, written through the program's table code.
  void AddOutgoing(const app::TOutgoingFaxRecord &row);
  // A file in SEND/.
  void SendFile(const std::string &name, const std::string &bytes);
  // Lines for the answers file (also while the program runs).
  void Steps(const std::vector<std::string> &lines);

  // Starts build/app/qv on the folder; false when it could not be started.
  bool Start();
  // Waits (bounded, in real time) until the answers log holds a line that
  // starts with prefix; false when the time ran out or the program ended.
  bool WaitForLog(const std::string &prefix, int timeoutMs);
  // Presses Exit and waits for the end; its exit code, or -1 after a kill.
  int Stop(int timeoutMs = 20000);
  // Ends the program at once, as a crash or a power cut would.
  void Kill();

  std::string Log() const;
  // The outgoing rows as the program left them.
  std::vector<app::TOutgoingFaxRecord> Outgoing() const;

  const std::string AppDir, WinDir, RuntimeDir, Answers;
  // Set before the start: the program's port folder (the test's at first) and
  // more environment variables (QV_PRINT_TO_PDF...).
  std::string PortDir;
  std::map<std::string, std::string> Env;
  // False: no answers file; the program's boxes wait for a user.
  bool Scripted = true;

private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool Exited(int waitMs);
};

} // namespace qvtest
