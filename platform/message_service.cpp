// The message box service in force (headless until one is installed), its
// buttons by flag, and the box and beep calls the program uses.
#include "platform/message_service.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Fallback used whenever no service is installed: it writes "caption: text" to stderr and answers
// with the button Enter would press, so a Yes/No box with MB_DEFBUTTON2 returns IDNO.
class THeadlessMessageService : public TMessageService {
public:
  int MessageBox(const std::string &text, const std::string &caption, unsigned flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return MessageBoxDefaultButton(flags);
  }
  void Beep() override { std::fputc('\a', stderr); }
};

THeadlessMessageService headless;
// Not owned; null means the headless service is in force.
TMessageService *current = nullptr;
std::string applicationTitle = "QuorvaFAX";

// UTF-8 continuation bytes have the form 10xxxxxx; only the other bytes start a character and are
// counted.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::vector<int> MessageBoxButtons(unsigned flags) {
  // Only the low four bits choose the buttons; icon and default-button bits are ignored, and the
  // undefined types 6 to 15 fall back to OK alone.
  switch (flags & MB_TYPEMASK) {
  case MB_OKCANCEL:
    return {IDOK, IDCANCEL};
  case MB_ABORTRETRYIGNORE:
    return {IDABORT, IDRETRY, IDIGNORE};
  case MB_YESNOCANCEL:
    return {IDYES, IDNO, IDCANCEL};
  case MB_YESNO:
    return {IDYES, IDNO};
  case MB_RETRYCANCEL:
    return {IDRETRY, IDCANCEL};
  default:
    return {IDOK};
  }
}

int MessageBoxDefaultButton(unsigned flags) {
  std::vector<int> buttons = MessageBoxButtons(flags);
  // MB_DEFBUTTON2 (0x100) shifted right by 8 gives index 1, the second button; MB_YESNO |
  // MB_DEFBUTTON3 gives index 2 beyond two buttons, so the answer is IDYES.
  std::size_t index = (flags & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string CutToCharacters(const std::string &text, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i]))
      continue;
    // Stopping at the lead byte of the character after the last one kept drops its continuation
    // bytes too: "éa" with maxChars 1 counts é at byte 0, skips byte 1, stops at byte 2 and
    // returns "é".
    if (chars == maxChars)
      return text.substr(0, i);
    ++chars;
  }
  return text;
}

TMessageService &MessageService() { return current ? *current : headless; }

void SetMessageService(TMessageService *service) { current = service; }

// The previous service is saved even when it is null, so nested scopes restore correctly only when
// they end in reverse order of creation.
TMessageServiceScope::TMessageServiceScope(TMessageService &service) : previous_(current) {
  current = &service;
}

TMessageServiceScope::~TMessageServiceScope() { current = previous_; }

int AppMessageBox(const std::string &text, const std::string &caption, unsigned flags) {
  // Only the caption is cut; the text reaches the service whole.
  return MessageService().MessageBox(text, CutToCharacters(caption, MaxMessageBoxCaption), flags);
}

bool AskYesNo(const std::string &text, const std::string &caption) {
  return AppMessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool AskYesNoDefaultNo(const std::string &text, const std::string &caption) {
  // MB_DEFBUTTON2 makes No the default, so the headless service answers false here.
  return AppMessageBox(text, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void InfoBox(const std::string &text) { AppMessageBox(text, "Information", MB_ICONINFORMATION); }

void MessageBeep(unsigned) { MessageService().Beep(); }

const std::string &ApplicationTitle() { return applicationTitle; }

void SetApplicationTitle(const std::string &title) { applicationTitle = title; }

void ShowErrorMessage(const std::string &text) {
  AppMessageBox(text, applicationTitle, MB_OK | MB_ICONSTOP);
}

TScriptedMessageService::TScriptedMessageService() {
  OnUnscripted = [](const TMessageRecord &record) -> int {
    std::fprintf(stderr, "unscripted question: caption \"%s\", text \"%s\", flags 0x%x\n",
                 record.Caption.c_str(), record.Text.c_str(), record.Flags);
    std::abort();
  };
}

int TScriptedMessageService::MessageBox(const std::string &text, const std::string &caption,
                                        unsigned flags) {
  TMessageRecord record{mkBox, text, caption, flags, IDOK};
  // Single-button boxes take no scripted answer and are recorded as IDOK; only questions consume
  // answers or reach OnUnscripted.
  if (MessageBoxButtons(flags).size() > 1) {
    if (next_ < answers_.size())
      record.Answer = answers_[next_++];
    else
      record.Answer = OnUnscripted(record);
  }
  Records.push_back(record);
  return record.Answer;
}

void TScriptedMessageService::Beep() { Records.push_back(TMessageRecord{mkBeep, {}, {}, 0, 0}); }

int TScriptedMessageService::BeepCount() const {
  int count = 0;
  for (const auto &record : Records)
    count += record.Kind == mkBeep;
  return count;
}

std::vector<TMessageRecord> TScriptedMessageService::Boxes() const {
  std::vector<TMessageRecord> boxes;
  for (const auto &record : Records)
    if (record.Kind == mkBox)
      boxes.push_back(record);
  return boxes;
}

} // namespace platform
