// Unattended answers for the controller (QV_SCRIPTED_ANSWERS=<file>): each job
// dialog and each question takes the first line meant for it from the file,
// and every dialog and box is logged to <file>.log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/message_service.h"

namespace ntctl {

struct TScriptedJob {
  bool Ok = false;
  std::string Phone;
  std::string Recipient;
  std::string Subject;
  std::string Line; // the line as it stood in the file
};

class TScriptedAnswers : public platform::TMessageService {
public:
  explicit TScriptedAnswers(std::string file);

  // Information boxes log their text; questions take the first "yes" or
  // "no" line (none left: the default button, "unscripted" logged).
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override;
  void Beep() override {}

  // Takes the first "job<TAB>ok|cancel<TAB>phone<TAB>recipient<TAB>subject"
  // line; nothing (and "unscripted" logged) when none is left.
  std::optional<TScriptedJob> TakeJob(const std::string &caption);

  // Appends "<caption><TAB><text>" with line breaks written as \n.
  void Log(const std::string &caption, const std::string &text);

private:
  // Removes and gives the first line whose first field is one of kinds.
  std::optional<std::string> TakeLine(const std::vector<std::string> &kinds);

  std::string file_;
};

// The installed unattended answers, or null when the controller runs attended.
TScriptedAnswers *ScriptedAnswers();
// Installs them as the message service when QV_SCRIPTED_ANSWERS names a file.
void InstallScriptedAnswersFromEnvironment();

} // namespace ntctl
