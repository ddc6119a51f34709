/*
 * Answers the controller's questions and job dialogs from a file of tab-separated lines instead of
 * a user, logging each box and dialog to a file beside it. TakeLine rereads the whole file,
 * removes the first line whose first field fits and writes the rest back, so each answer is used
 * once, in file order for its kind. MessageBox serves as the installed message service; TakeJob is
 * called through ScriptedAnswers().
 */
#include "ntctl/ui/scripted_answers.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/files.h"

namespace ntctl {
namespace {

// Owns the installed answers for the rest of the run; the message service gets only the raw
// pointer.
std::unique_ptr<TScriptedAnswers> gAnswers;

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');)
    fields.push_back(f);
  // getline yields no field after a final tab; this adds it, so job<TAB>ok<TAB> gives three
  // fields.
  if (!line.empty() && line.back() == '\t')
    fields.emplace_back();
  return fields;
}

// Keeps each log entry on one line: CR LF, a lone CR and a lone LF each become backslash-n.
std::string Escaped(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue; // CR LF is one break
    out += (text[i] == '\r' || text[i] == '\n') ? std::string("\\n") : std::string(1, text[i]);
  }
  return out;
}

} // namespace

TScriptedAnswers::TScriptedAnswers(std::string file) : file_(std::move(file)) {}

// A missing file reads as no lines and gives nothing; otherwise the remaining lines go back with
// LF endings and mode 0600.
std::optional<std::string> TScriptedAnswers::TakeLine(const std::vector<std::string> &kinds) {
  std::ifstream in(file_, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string kind = Fields(lines[i]).empty() ? std::string() : Fields(lines[i])[0];
    for (const std::string &k : kinds) {
      if (kind != k)
        continue;
      std::string taken = lines[i];
      lines.erase(lines.begin() + std::ptrdiff_t(i));
      std::string rest;
      for (const std::string &l : lines)
        rest += l + "\n";
      platform::WriteFileAtomic(file_, rest, 0600);
      return taken;
    }
  }
  return std::nullopt;
}

void TScriptedAnswers::Log(const std::string &caption, const std::string &text) {
  std::ofstream(file_ + ".log", std::ios::binary | std::ios::app)
      << Escaped(caption) << '\t' << Escaped(text) << '\n';
}

int TScriptedAnswers::MessageBox(const std::string &text, const std::string &caption,
                                 unsigned flags) {
  std::vector<int> buttons = platform::MessageBoxButtons(flags);
  if (buttons.size() < 2) {
    Log(caption, text);
    return platform::MessageBoxDefaultButton(flags);
  }
  std::optional<std::string> line = TakeLine({"yes", "no"});
  if (!line) {
    Log(caption, "unscripted");
    return platform::MessageBoxDefaultButton(flags);
  }
  Log(caption, *line);
  // Only a line that is exactly yes answers yes; any other, such as no, answers no.
  return *line == "yes" ? platform::IDYES : platform::IDNO;
}

std::optional<TScriptedJob> TScriptedAnswers::TakeJob(const std::string &caption) {
  std::optional<std::string> line = TakeLine({"job"});
  if (!line) {
    Log(caption, "unscripted");
    return std::nullopt;
  }
  Log(caption, *line);
  std::vector<std::string> f = Fields(*line);
  // A short line such as job<TAB>ok<TAB>555 leaves recipient and subject empty.
  f.resize(5);
  return TScriptedJob{f[1] == "ok", f[2], f[3], f[4], *line};
}

TScriptedAnswers *ScriptedAnswers() { return gAnswers.get(); }

void InstallScriptedAnswersFromEnvironment() {
  const char *file = std::getenv("QV_SCRIPTED_ANSWERS");
  if (!file || !*file)
    return;
  gAnswers = std::make_unique<TScriptedAnswers>(file);
  platform::SetMessageService(gAnswers.get());
}

} // namespace ntctl
