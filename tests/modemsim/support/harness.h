// Runs the simulator in process on a hand-moved clock: a test plays the DTE,
// writing command lines and data and reading what the modem says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qvmodemsim/simulation.h"

namespace qvmodemsim {

class Harness {
public:
  // args as on the command line after LINK; a failed setup fails the test.
  explicit Harness(std::vector<std::string> args = {});

  // Queues bytes from the DTE; the modem takes them as its input room allows.
  void Send(const std::string &bytes);
  // Moves time on in steps, collecting output.
  void Advance(int ms, int stepMs = 5);
  // Moves time on until the output holds text (at most maxMs); true when found.
  bool WaitFor(const std::string &text, int maxMs = 20000);
  // The output so far, emptied.
  std::string Take();
  // Sends a command line and waits for expect; returns the output up to then.
  std::string Command(const std::string &line, const std::string &expect = "OK", int maxMs = 20000);
  // Waits for a Class 1 frame answer (CONNECT ... DLE ETX, final line): the
  // frame bytes un-doubled with their check sequence, and the final line.
  bool ReadFrame(std::string &frame, std::string &result, int maxMs = 20000);

  Simulation sim;
  uint64_t now = 100000;
  std::string out;
  std::string pending;
};

// Bytes up to an unpaired DLE ETX with DLE un-doubled; false when none.
bool UnDle(const std::string &stream, std::string &data, size_t &end);

// A page of a QFF file: its flags and its data as stored (line records when
// the flags say so, else the coded stream).
struct QffPage {
  uint16_t flags;
  std::string data;
};
// Writes a QFF file of the pages into the test's scratch folder; its path.
std::string WriteQff(const std::string &name, const std::vector<QffPage> &pages);
// Coded lines as line records (a 16-bit length before each).
std::string LineRecords(const std::vector<std::string> &lines);

} // namespace qvmodemsim
