// The answer file: lines parsed and unescaped, taken and appended under its
// lock, and the log of every box and dialog.
#include "platform/qt/scripted_answers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace platform {
namespace {

// Owns the installed answers; the message service holds only a raw pointer to the object, so
// RemoveScriptedAnswers unsets the service before destroying it.
std::unique_ptr<TScriptedAnswers> gAnswers;

// Each tab starts a new field, so empty fields are kept: "a\t\tb" gives {"a", "", "b"}. A line
// with no tab gives one field, so the result is never empty.
std::vector<std::string> Split(const std::string &line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      return fields;
    start = tab + 1;
  }
}

// A backslash followed by 'n' or 't' becomes a line break or a tab; any other backslash pair gives
// its second character, so "\\\\" gives one backslash. A trailing lone backslash is kept.
std::string Unescape(const std::string &value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

// Texts in the log: one line each, breaks as \n.
std::string LogText(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue; // CR LF is one break
    // For example, "a\r\nb" and "a\nb" both log as "a\nb", with the break written as two
    // characters.
    out += (text[i] == '\r' || text[i] == '\n') ? std::string("\\n") : std::string(1, text[i]);
  }
  return out;
}

// The file opened and locked for the lifetime of the object.
class TLockedFile {
public:
  // Blocks until it holds the exclusive lock; a flock interrupted by a signal is retried. The mode
  // only matters when flags include O_CREAT.
  TLockedFile(const std::string &path, int flags) : fd_(::open(path.c_str(), flags, 0600)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TLockedFile() {
    if (fd_ >= 0)
      ::close(fd_); // releases the lock
  }
  TLockedFile(const TLockedFile &) = delete;
  TLockedFile &operator=(const TLockedFile &) = delete;

  bool Open() const { return fd_ >= 0; }

  // Always reads from the start whatever the offset was. It retries interrupted reads, and on
  // another error it returns what was read so far.
  std::string ReadAll() {
    std::string text;
    char buffer[4096];
    ::lseek(fd_, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      text.append(buffer, std::size_t(n));
    }
    return text;
  }

  // Rewrites the file in place, so the lock (held on this inode) stays valid
  // for the writers waiting on it.
  bool Rewrite(const std::string &text) {
    // Truncates before writing, so shorter text leaves no tail of the old contents.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
      return false;
    return WriteAll(text);
  }

  bool Append(const std::string &text) {
    ::lseek(fd_, 0, SEEK_END);
    return WriteAll(text);
  }

private:
  // Loops over partial writes. A zero-byte write or an error other than EINTR gives false.
  bool WriteAll(const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += std::size_t(n);
    }
    return true;
  }

  int fd_;
};

// The file's lines without their breaks; empty lines are no answers.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // CR LF line ends are accepted as well as LF.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

// Any kind that is not "yes", "no" or "ok", "cancel" included, maps to IDCANCEL.
int ButtonOf(const std::string &kind) {
  if (kind == "yes")
    return IDYES;
  if (kind == "no")
    return IDNO;
  if (kind == "ok")
    return IDOK;
  return IDCANCEL;
}

} // namespace

std::string TScriptedLine::Value(const std::string &key) const {
  auto it = Values.find(key);
  return it == Values.end() ? std::string() : it->second;
}

TScriptedLine ParseScriptedLine(const std::string &line) {
  TScriptedLine parsed;
  parsed.Text = line;
  parsed.Fields = Split(line);
  // Split always gives at least one field, so Fields[0] exists even for an empty line.
  parsed.Kind = parsed.Fields[0];
  if (parsed.Fields.size() > 1)
    parsed.Action = parsed.Fields[1];
  // Fields from the third on are key=value pairs. A field without '=' is ignored, and for a
  // duplicate key the last one wins.
  for (std::size_t i = 2; i < parsed.Fields.size(); ++i) {
    std::size_t eq = parsed.Fields[i].find('=');
    if (eq != std::string::npos)
      parsed.Values[parsed.Fields[i].substr(0, eq)] = Unescape(parsed.Fields[i].substr(eq + 1));
  }
  return parsed;
}

// Drops CR so that "a\r\nb" escapes to "a\nb". Unescape turns the result back into the value
// without its CRs.
std::string EscapeScriptedValue(const std::string &value) {
  std::string out;
  for (char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      break;
    default:
      out += c;
    }
  }
  return out;
}

TScriptedAnswers::TScriptedAnswers(std::string file) : file_(std::move(file)) {}

// Reads and rewrites under one lock, so a line appended by AppendScriptedLines is never lost
// between the read and the rewrite. The rewritten file loses empty lines and CRs, and each line
// ends with "\n".
std::optional<TScriptedLine> TScriptedAnswers::TakeFirst(const std::string &kind) {
  TLockedFile file(file_, O_RDWR);
  if (!file.Open())
    return std::nullopt;
  std::vector<std::string> lines = Lines(file.ReadAll());
  if (lines.empty())
    return std::nullopt;
  TScriptedLine first = ParseScriptedLine(lines.front());
  if (first.Kind != kind)
    return std::nullopt;
  std::string rest;
  for (std::size_t i = 1; i < lines.size(); ++i)
    rest += lines[i] + "\n";
  if (!file.Rewrite(rest))
    return std::nullopt;
  return first;
}

// Takes the same exclusive lock only to read, so it never sees a half-written file.
std::string TScriptedAnswers::FirstKind() {
  TLockedFile file(file_, O_RDONLY);
  if (!file.Open())
    return {};
  std::vector<std::string> lines = Lines(file.ReadAll());
  return lines.empty() ? std::string() : ParseScriptedLine(lines.front()).Kind;
}

std::optional<TScriptedLine> TScriptedAnswers::Answer(const std::string &caption,
                                                      const std::string &kind) {
  std::optional<TScriptedLine> line = TakeFirst(kind);
  Log(caption, line ? line->Text : std::string("unscripted"));
  return line;
}

void TScriptedAnswers::Log(const std::string &caption, const std::string &text) {
  LogLine(LogText(caption) + '\t' + LogText(text));
}

void TScriptedAnswers::LogLine(const std::string &text) {
  std::ofstream(file_ + ".log", std::ios::binary | std::ios::app) << text << '\n';
}

int TScriptedAnswers::MessageBox(const std::string &text, const std::string &caption,
                                 unsigned flags) {
  std::vector<int> buttons = MessageBoxButtons(flags);
  if (buttons.size() < 2) {
    Log(caption, text);
    return MessageBoxDefaultButton(flags);
  }
  // Only the four box kinds are taken, so a dialog's line at the head of the file stays for that
  // dialog.
  std::string kind = FirstKind();
  std::optional<TScriptedLine> line;
  if (kind == "yes" || kind == "no" || kind == "ok" || kind == "cancel")
    line = TakeFirst(kind);
  if (!line) {
    Log(caption, "unscripted");
    bool hasCancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
    return hasCancel ? IDCANCEL : MessageBoxDefaultButton(flags);
  }
  Log(caption, line->Text);
  // A scripted button the box lacks, such as "no" on an OK/Cancel box, gives the default button;
  // the line is still used up.
  int id = ButtonOf(line->Kind);
  return std::find(buttons.begin(), buttons.end(), id) != buttons.end()
             ? id
             : MessageBoxDefaultButton(flags);
}

void TScriptedAnswers::Beep() { LogLine("beep"); }

std::optional<TScriptedJob> TScriptedAnswers::TakeJob(const std::string &caption) {
  std::optional<TScriptedLine> line = Answer(caption, "job");
  if (!line)
    return std::nullopt;
  std::vector<std::string> f = line->Fields;
  // Missing fields become empty strings: "job\tok\t123" gives Ok true, Phone "123" and an empty
  // recipient and subject. The fields are not unescaped.
  f.resize(5);
  return TScriptedJob{f[1] == "ok", f[2], f[3], f[4], line->Text};
}

void AppendScriptedLines(const std::string &file, const std::vector<std::string> &lines) {
  // O_CREAT lets a test driver write steps before the program has made the file.
  TLockedFile locked(file, O_RDWR | O_CREAT);
  if (!locked.Open())
    return;
  std::string present = locked.ReadAll();
  // If the file lacks a final line break, one is added first so the new line does not join the
  // last one.
  std::string text = !present.empty() && present.back() != '\n' ? "\n" : "";
  for (const std::string &line : lines)
    text += line + "\n";
  locked.Append(text);
}

TScriptedAnswers *ScriptedAnswers() { return gAnswers.get(); }

void InstallScriptedAnswersFromEnvironment() {
  const char *file = std::getenv("QV_SCRIPTED_ANSWERS");
  // An empty variable counts as unset.
  if (!file || !*file)
    return;
  gAnswers = std::make_unique<TScriptedAnswers>(file);
  SetMessageService(gAnswers.get());
}

void RemoveScriptedAnswers() {
  if (!gAnswers)
    return;
  SetMessageService(nullptr);
  gAnswers.reset();
}

} // namespace platform
