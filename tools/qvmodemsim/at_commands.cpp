// The DCE's command state: command lines, the basic AT set, S-registers,
// identification and class selection. Class 1 and Class 2 commands are in
// class1.cpp and class2.cpp.
#include <algorithm>
#include <cctype>
#include <sstream>

#include "tools/qvmodemsim/dce.h"

namespace qvmodemsim {

namespace {

// Answered by I3 and by the +GMI/+FMFR/+FMI, +GMM/+FMDL/+FMM and +GMR/+FREV/+FMR queries.
constexpr const char *kMaker = "QuorvaFAX";
constexpr const char *kModel = "QVMODEMSIM";
constexpr const char *kRevision = "1.0";

// Each char goes to toupper as unsigned char, since a negative char would be undefined there.
std::string Upper(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// factory is ignored, so &F and Z restore the same defaults; call state is not touched here, and Z
// hangs up before calling it.
void Dce::Reset(bool factory) {
  (void)factory;
  echo_ = verbose_ = true;
  quiet_ = false;
  xLevel_ = 4;
  sreg_ = {{0, 0}, {2, 43}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {10, 14}};
  fclass_ = fxData;
  fparams_.clear();
  localId_.clear();
  localCaps_ = T30Params{1, 5, 0, 2, 0, 0, 0, 0};
  wanted_ = localCaps_;
  fpts_ = 1;
  dteXoff_ = false;
}

bool Dce::TakeCommandLine(uint64_t now, std::string &line) {
  size_t used = 0;
  bool done = false;
  std::string echoed;
  // Consumes up to and including the first CR: with in_ "ATZ\rAT" four bytes are used, the line is
  // "ATZ" and "AT" waits; LF is dropped, backspace or DEL removes a character, and past 255
  // characters input is ignored.
  for (; used < in_.size() && !done; ++used) {
    char c = in_[used];
    if (echo_)
      echoed += c;
    if (c == '\r') {
      done = true;
    } else if (c == '\n') {
    } else if (c == 8 || c == 127) {
      if (!cmdLine_.empty())
        cmdLine_.pop_back();
    } else if (cmdLine_.size() < 255) {
      cmdLine_ += c;
    }
  }
  // A partial line stays in cmdLine_ across calls, while its bytes are echoed at once.
  in_.erase(0, used);
  Raw(echoed, now);
  if (!done)
    return false;
  line = cmdLine_;
  cmdLine_.clear();
  plusStart_ = 0;
  return true;
}

bool Dce::Command(uint64_t now) {
  // The escape needs "+++" with no CR, nothing more waiting and at least 1000 ms since lastDteMs_:
  // with lastDteMs_ at 5000 it is taken at 6000, not at 5999.
  if (plusStart_ && in_.empty() && cmdLine_ == "+++" && now - lastDteMs_ >= 1000) {
    cmdLine_.clear();
    plusStart_ = 0;
    Note("escape", now);
    Result("OK", now);
    return true;
  }
  std::string line;
  if (!TakeCommandLine(now, line))
    return false;
  ExecuteLine(line, now);
  return true;
}

void Dce::ApplyScenarioFaults(const ScenarioStep &step) {
  std::string error;
  for (const auto &f : step.faults)
    AddFault(f, config_.faults, error);
}

bool Dce::ScenarioOnLine(const std::string &line, uint64_t now) {
  // Steps match strictly in order: only the current step's pattern is tried, anywhere in the line,
  // and a line that misses leaves the step where it is.
  if (scenarioStep_ >= config_.scenario.size())
    return false;
  const ScenarioStep &step = config_.scenario[scenarioStep_];
  if (!step.hasExpect || !std::regex_search(line, step.expect))
    return false;
  ++scenarioStep_;
  Note("scenario step " + std::to_string(scenarioStep_) + " matched", now);
  ApplyScenarioFaults(step);
  // Set even without a reply, so the delay stays in force while the line is executed normally.
  replyDelayMs_ = static_cast<uint64_t>(step.delayMs);
  if (!step.hasReply)
    return false;
  // The scripted reply goes out raw after the step delay plus config_.faults.slowMs, and the line
  // is not executed.
  Raw(step.reply, now, replyDelayMs_ + static_cast<uint64_t>(config_.faults.slowMs));
  return true;
}

void Dce::ExecuteLine(const std::string &raw, uint64_t now) {
  std::string upper = Upper(raw);
  // "AT" is found case-insensitively anywhere and text before it dropped ("xxATI" runs "ATI"), but
  // the rest keeps its case for values.
  size_t at = upper.find("AT");
  if (at == std::string::npos)
    return; // noise, or the escape's pluses before a command
  std::string line = raw.substr(at);
  if (config_.capture)
    config_.capture->Command(now, line);
  ++commandLines_;
  replyDelayMs_ = 0;
  // With errorInit only the first command line, counted after the increment, gets ERROR.
  if (config_.faults.errorInit && commandLines_ == 1) {
    Result("ERROR", now);
    return;
  }
  if (ScenarioOnLine(line, now)) {
    replyDelayMs_ = 0;
    return;
  }
  std::string body = line.substr(2);
  std::vector<std::string> infos;
  // rc 1 means go on and end with OK, 0 means no final result here, negative means ERROR; any
  // value but 1 stops the loop.
  int rc = 1;
  size_t i = 0;
  while (i < body.size() && rc == 1) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[i])));
    if (c == ' ' || c == ';') {
      ++i;
      continue;
    }
    if (c == '+') {
      // The name is the run of letters and digits; "=?" becomes op 't', "=" takes text up to a ';'
      // outside quotes (+FLID="A;B" gets "A;B" with its quotes), "?" is a query, else op 0.
      size_t j = i + 1;
      while (j < body.size() && std::isalnum(static_cast<unsigned char>(body[j])))
        ++j;
      std::string name = Upper(body.substr(i + 1, j - i - 1));
      char op = 0;
      std::string value;
      if (j < body.size() && body[j] == '=') {
        if (j + 1 < body.size() && body[j + 1] == '?') {
          op = 't';
          j += 2;
        } else {
          op = '=';
          size_t k = ++j;
          bool quoted = false;
          while (k < body.size() && (quoted || body[k] != ';')) {
            if (body[k] == '"')
              quoted = !quoted;
            ++k;
          }
          value = body.substr(j, k - j);
          j = k;
        }
      } else if (j < body.size() && body[j] == '?') {
        op = '?';
        ++j;
      }
      std::string info;
      rc = ExecuteExtended(name, op, value, now, info);
      if (!info.empty())
        infos.push_back(info);
      i = j;
      continue;
    }
    if (c == 'D') {
      // D takes the whole rest of the line, semicolons included, and ends the loop.
      rc = ExecuteBasic('D', body.substr(i + 1), now);
      break;
    }
    if (c == '&') {
      size_t j = i + 2;
      while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j])))
        ++j;
      if (i + 1 < body.size() && std::toupper(static_cast<unsigned char>(body[i + 1])) == 'F')
        Reset(true);
      i = j;
      continue;
    }
    if (c == 'S') {
      size_t j = i + 1;
      while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j])))
        ++j;
      // No digits means register 0; only three digits are read, though all are skipped. With the
      // defaults S7? answers "050".
      int reg = j > i + 1 ? std::stoi(body.substr(i + 1, std::min<size_t>(j - i - 1, 3))) : 0;
      if (j < body.size() && body[j] == '?') {
        char b[8];
        std::snprintf(b, sizeof b, "%03d", sreg_[reg]);
        infos.push_back(b);
        i = j + 1;
      } else if (j < body.size() && body[j] == '=') {
        size_t k = j + 1;
        while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k])))
          ++k;
        int v = k > j + 1 ? std::stoi(body.substr(j + 1, std::min<size_t>(k - j - 1, 5))) : 0;
        if (v > 255 || reg > 255)
          rc = -1;
        sreg_[reg] = v;
        i = k;
      } else {
        i = j; // "Sn" selects a register: nothing to do
      }
      continue;
    }
    size_t j = i + 1;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j])))
      ++j;
    std::string info;
    // A basic command is a letter plus its digits; an unknown letter gives ERROR and stops the
    // line.
    rc = ExecuteBasic(c, body.substr(i + 1, j - i - 1), now);
    if (c == 'I' && rc == 1) {
      std::string arg = body.substr(i + 1, j - i - 1);
      infos.push_back(arg == "3" ? std::string(kMaker) + " " + kModel + " " + kRevision : kModel);
    }
    i = j;
  }
  // Infos already collected are printed even when a later command failed: "ATI3K" prints the
  // identity line, then ERROR.
  for (const auto &s : infos)
    Info(s, now);
  if (rc == 1)
    Result("OK", now);
  else if (rc < 0)
    Result("ERROR", now);
  replyDelayMs_ = 0;
}

int Dce::ExecuteBasic(char cmd, const std::string &arg, uint64_t now) {
  // n comes from at most four digits; a dial string is never parsed as a number.
  int n = arg.empty() || cmd == 'D' ? 0 : std::stoi(arg.substr(0, 4));
  switch (cmd) {
  case 'E':
    echo_ = n != 0;
    return 1;
  case 'Q':
    quiet_ = n == 1;
    return 1;
  case 'V':
    verbose_ = n != 0;
    return 1;
  case 'X':
    if (n > 4)
      return -1;
    xLevel_ = n;
    return 1;
  case 'H':
    // H0 hangs up and returns to command state; any other H only marks the line off hook.
    if (n == 0) {
      HangUp(now, 1);
      Enter(dsCommand, now);
    } else {
      offHook_ = true;
    }
    return 1;
  case 'Z':
    HangUp(now, 1);
    Reset(false);
    Enter(dsCommand, now);
    return 1;
  case 'A':
    // A and D return 0, so ExecuteLine prints no final result for them.
    Answer(now);
    return 0;
  case 'D': {
    std::string number;
    for (char c : arg)
      if (c != ' ')
        number += c;
    Dial(number, now);
    return 0;
  }
  case 'O':
    return callUp_ ? 1 : -1;
  case 'I':
  case 'L':
  case 'M':
  case 'B':
  case 'C':
  case 'N':
  case 'P':
  case 'T':
  case 'W':
  case 'Y':
    return 1;
  default:
    return -1;
  }
}

int Dce::ExecuteExtended(const std::string &name, char op, const std::string &value, uint64_t now,
                         std::string &info) {
  if (name == "FCLASS") {
    if (op == '?') {
      info = FaxClassName(fclass_);
      return 1;
    }
    if (op == 't') {
      // =? lists config_.classes as configured; = must match one of its comma-separated items
      // exactly.
      info = config_.classes;
      return 1;
    }
    if (op != '=')
      return -1;
    std::stringstream list(config_.classes);
    std::string item;
    while (std::getline(list, item, ','))
      if (item == value) {
        // A listed item other than 1, 2 or 2.0 selects data mode: with classes "0,1", +FCLASS=0
        // gives fxData while +FCLASS=2 is ERROR.
        fclass_ = value == "1"     ? fxClass1
                  : value == "2"   ? fxClass2
                  : value == "2.0" ? fxClass20
                                   : fxData;
        return 1;
      }
    return -1;
  }
  if (name == "GMI" || name == "FMFR" || name == "FMI") {
    info = kMaker;
    return 1;
  }
  if (name == "GMM" || name == "FMDL" || name == "FMM") {
    info = kModel;
    return 1;
  }
  if (name == "GMR" || name == "FREV" || name == "FMR") {
    info = kRevision;
    return 1;
  }
  if (name == "GCAP") {
    info = "+GCAP: +FCLASS";
    return 1;
  }
  if (name.empty() || name[0] != 'F')
    return -1;
  // In data mode every F command falls through to the stored settings below, as a class handler's
  // 2 does.
  int rc = fclass_ == fxClass1 ? ExecuteClass1(name, op, value, now, info)
           : fclass_ == fxData ? 2
                               : ExecuteClass2(name, op, value, now, info);
  if (rc != 2)
    return rc;
  // A fax setting this model does not act on: kept and reported back.
  if (op == '=') {
    // The last value wins and ? returns it verbatim; an unset one reads "0", =? always "(0-255)",
    // and a bare name gives ERROR.
    fparams_[name] = value;
    return 1;
  }
  if (op == '?') {
    auto it = fparams_.find(name);
    info = it == fparams_.end() ? "0" : it->second;
    return 1;
  }
  if (op == 't') {
    info = "(0-255)";
    return 1;
  }
  return -1;
}

} // namespace qvmodemsim
