// Parsing and loading scenario files.
#include "tools/qvmodemsim/scenario.h"

#include <fstream>
#include <sstream>

#include "tools/qvmodemsim/options.h"

namespace qvmodemsim {

namespace {

// Trimming CR as well lets files with CR LF line ends parse. An all-blank string gives an empty
// string.
std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool Unescape(const std::string &in, std::string &out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (++i >= in.size())
      return false;
    switch (in[i]) {
    case 'r':
      out += '\r';
      break;
    case 'n':
      out += '\n';
      break;
    case '\\':
      out += '\\';
      break;
    case 'x': {
      // i is at the 'x', so both digits at i+1 and i+2 must lie inside the string.
      if (i + 2 >= in.size())
        return false;
      std::string hex = in.substr(i + 1, 2);
      if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
      out += static_cast<char>(std::stoi(hex, nullptr, 16));
      i += 2;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

} // namespace

int ParseScenario(const std::string &text, std::vector<ScenarioStep> &steps, std::string &error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  ScenarioStep step;
  bool open = false;
  // A step is pushed only if it received at least one key, so runs of blank lines add no empty
  // steps.
  auto close = [&] {
    if (open)
      steps.push_back(step);
    step = ScenarioStep();
    open = false;
  };
  auto fail = [&](const std::string &why) {
    error = "scenario line " + std::to_string(number) + ": " + why;
    return -1;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    if (t.empty()) {
      close();
      continue;
    }
    // Comment lines do not end a step, unlike blank lines.
    if (t[0] == '#')
      continue;
    size_t colon = t.find(':');
    if (colon == std::string::npos)
      return fail("expected KEY: VALUE");
    std::string key = Trim(t.substr(0, colon));
    std::string value = Trim(t.substr(colon + 1));
    if (key == "expect") {
      // A second expect closes the step in progress. Keys given before any expect join the step
      // whose expect follows.
      if (open && step.hasExpect)
        close();
      try {
        step.expect = std::regex(value, std::regex::ECMAScript | std::regex::icase);
      } catch (const std::regex_error &) {
        return fail("bad regular expression");
      }
      step.hasExpect = true;
      step.expectText = value;
    } else if (key == "delay") {
      // At most six digits keeps std::stoi in range: delays go up to 999999 ms.
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return fail("bad delay");
      step.delayMs = std::stoi(value);
    } else if (key == "reply") {
      std::string r;
      if (!Unescape(value, r))
        return fail("bad escape in reply");
      // "reply:" with no value sets hasReply but adds no text. Each non-empty reply line gets CR
      // LF, so two "reply: OK" lines give "OK\r\nOK\r\n".
      if (!value.empty()) // an empty reply: the modem says nothing
        step.reply += r + "\r\n";
      step.hasReply = true;
    } else if (key == "fault") {
      // The fault is parsed into a throwaway Faults only to check it. The text itself is kept for
      // when the step is reached.
      Faults probe;
      std::string why;
      if (!AddFault(value, probe, why))
        return fail(why);
      step.faults.push_back(value);
    } else {
      return fail("unknown key " + key);
    }
    open = true;
  }
  // The last step is kept even when the text does not end in a blank line.
  close();
  return 0;
}

int LoadScenario(const std::string &fileName, std::vector<ScenarioStep> &steps,
                 std::string &error) {
  std::ifstream in(fileName);
  if (!in) {
    error = "cannot read scenario " + fileName;
    return -1;
  }
  std::stringstream s;
  s << in.rdbuf();
  return ParseScenario(s.str(), steps, error);
}

} // namespace qvmodemsim
