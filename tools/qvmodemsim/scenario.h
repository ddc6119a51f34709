// Scenario files: steps a simulated modem works through as command lines come.
//
//   # comment
//   expect: AT\+FCLASS=\?      (regular expression searched in the command line)
//   delay: 300                 (ms before the answer)
//   reply: +FCLASS: 1\r\nOK    (answer instead of the model's; \r \n \\ \xHH escapes;
//                              several lines add up; "reply:" alone: no answer at all)
//   fault: busy                (added to the faults when the step is reached)
//
// A blank line or the next "expect:" starts a new step. A step without
// "expect:" acts as soon as it is reached. Lines that match no step get the
// model's own answer.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace qvmodemsim {

struct ScenarioStep {
  bool hasExpect = false;
  std::string expectText;
  std::regex expect;
  int delayMs = 0;
  bool hasReply = false;
  std::string reply; // with CR LF added after each line
  std::vector<std::string> faults;
};

// 0, or -1 with a message naming the line.
int LoadScenario(const std::string &fileName, std::vector<ScenarioStep> &steps, std::string &error);
int ParseScenario(const std::string &text, std::vector<ScenarioStep> &steps, std::string &error);

} // namespace qvmodemsim
