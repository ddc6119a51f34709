// Unattended answers (QV_SCRIPTED_ANSWERS=<file>): the programs' boxes and
// dialogs take their answers from the lines of a file instead of a user, and
// every box and scripted dialog is logged to <file>.log. A test facility: the
// answers press real buttons, so every handler runs as for a user.
//
// A line is <kind><TAB><action>[<TAB>key=value]..., values escaping \n, \t and
// \\ (the print-to-fax controller's "job" line keeps its plain fields). A box
// or dialog takes the first line of the file only when it is of its own kind;
// otherwise it takes its Cancel or default and logs "unscripted". Lines are
// taken and added under an exclusive flock of the file, so a writer holding
// the same lock never loses a line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_service.h"

namespace platform {

struct TScriptedLine {
  std::string Kind;
  std::string Action;
  std::map<std::string, std::string> Values; // key=value fields, unescaped
  std::vector<std::string> Fields;           // every field as written, the kind first
  std::string Text;                          // the line as it stood in the file

  bool Has(const std::string &key) const { return Values.count(key) != 0; }
  std::string Value(const std::string &key) const;
};

TScriptedLine ParseScriptedLine(const std::string &line);
// A value as written in a line: \ , TAB and line breaks escaped.
std::string EscapeScriptedValue(const std::string &value);

// The print-to-fax controller's job dialog answer.
struct TScriptedJob {
  bool Ok = false;
  std::string Phone;
  std::string Recipient;
  std::string Subject;
  std::string Line; // the line as it stood in the file
};

class TScriptedAnswers : public TMessageService {
public:
  explicit TScriptedAnswers(std::string file);

  // Boxes with one button log their text and take no line; questions take a
  // "yes", "no", "ok" or "cancel" line.
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override;
  // Logged as "beep".
  void Beep() override;

  // Removes and gives the file's first line when its kind is kind; otherwise
  // nothing, and the file stays as it is.
  std::optional<TScriptedLine> TakeFirst(const std::string &kind);
  // The first line's kind, without taking it ("" when the file has none).
  std::string FirstKind();
  // A dialog's answer: TakeFirst, logged as "<caption><TAB><line>", or
  // "<caption><TAB>unscripted" when the first line is not of its kind.
  std::optional<TScriptedLine> Answer(const std::string &caption, const std::string &kind);

  // The controller's "job<TAB>ok|cancel<TAB>phone<TAB>recipient<TAB>subject".
  std::optional<TScriptedJob> TakeJob(const std::string &caption);

  // Appends "<caption><TAB><text>" with line breaks written as \n.
  void Log(const std::string &caption, const std::string &text);
  // Appends text as a line of its own.
  void LogLine(const std::string &text);

  const std::string &File() const { return file_; }

private:
  std::string file_;
};

// Appends lines to an answers file under its lock (test drivers add steps
// while the program runs).
void AppendScriptedLines(const std::string &file, const std::vector<std::string> &lines);

// The installed unattended answers, or null when the program runs attended.
TScriptedAnswers *ScriptedAnswers();
// Installs them as the message service when QV_SCRIPTED_ANSWERS names a file.
void InstallScriptedAnswersFromEnvironment();
// Back to attended (tests).
void RemoveScriptedAnswers();

} // namespace platform
