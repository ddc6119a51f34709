// Message boxes and beeps behind a service, with the Windows flag and button
// values, so tests can answer them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Message box flags and button ids keep their Windows values, so every caller
// passes and compares the same numbers the forms were written against.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_TYPEMASK = 0x0F;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Longest caption a message box shows, in characters. The text is never cut:
// a message that names a path must reach the user whole.
inline constexpr std::size_t MaxMessageBoxCaption = 255;

// The buttons a flag word asks for, in display order (ids as above).
std::vector<int> MessageBoxButtons(unsigned flags);
// The button that Enter presses: the one MB_DEFBUTTONn names, the first when
// there is no such button.
int MessageBoxDefaultButton(unsigned flags);
// Cuts text to at most maxChars UTF-8 characters, never inside a character.
std::string CutToCharacters(const std::string &text, std::size_t maxChars);

// Where every message box and beep of the programs goes: the Qt version shows
// real boxes, tests install the scripted stand-in and assert exact texts.
class TMessageService {
public:
  virtual ~TMessageService() = default;
  // The caption arrives already cut, the text whole; returns the id of the
  // pressed button.
  virtual int MessageBox(const std::string &text, const std::string &caption, unsigned flags) = 0;
  virtual void Beep() = 0;
};

// The installed service; without one, a headless service that prints to
// standard error and answers with the default button.
TMessageService &MessageService();
// Installs service (nullptr: back to the headless one); the caller keeps ownership.
void SetMessageService(TMessageService *service);

// Installs a service for the lifetime of the scope, then puts the previous one back.
class TMessageServiceScope {
public:
  explicit TMessageServiceScope(TMessageService &service);
  ~TMessageServiceScope();
  TMessageServiceScope(const TMessageServiceScope &) = delete;
  TMessageServiceScope &operator=(const TMessageServiceScope &) = delete;

private:
  TMessageService *previous_;
};

int AppMessageBox(const std::string &text, const std::string &caption, unsigned flags);
bool AskYesNo(const std::string &text, const std::string &caption);
bool AskYesNoDefaultNo(const std::string &text, const std::string &caption);
void InfoBox(const std::string &text);
// Only the default sound (type 0) exists here.
void MessageBeep(unsigned type = 0);

// The application title, caption of the default error display ("QuorvaFAX"
// unless the program sets another).
const std::string &ApplicationTitle();
void SetApplicationTitle(const std::string &title);
// The application's default error display: the text with the stop icon and OK.
void ShowErrorMessage(const std::string &text);

enum TMessageKind { mkBox, mkBeep };

struct TMessageRecord {
  TMessageKind Kind = mkBox;
  std::string Text;
  std::string Caption;
  unsigned Flags = 0;
  int Answer = 0;
};

// Test stand-in: records every box and beep; questions (boxes with more than
// one button) take the scripted answers in order. A question without a
// scripted answer calls OnUnscripted, which by default aborts the process so
// the test fails loudly instead of taking a silent default.
class TScriptedMessageService : public TMessageService {
public:
  TScriptedMessageService();
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override;
  void Beep() override;

  void Script(int answer) { answers_.push_back(answer); }
  std::size_t PendingAnswers() const { return answers_.size() - next_; }
  int BeepCount() const;
  // The boxes only, beeps left out.
  std::vector<TMessageRecord> Boxes() const;

  std::vector<TMessageRecord> Records;
  // Called for an unscripted question; its return value is the answer.
  std::function<int(const TMessageRecord &)> OnUnscripted;

private:
  std::vector<int> answers_;
  std::size_t next_ = 0;
};

} // namespace platform
