// The installed help, sound and web-link services, and which links may be
// opened.
#include "platform/desktop_services.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {
// Null until installed; the getters return whatever was set, and the calls below do nothing while
// it is null.
THelpService *helpService = nullptr;
TSoundService *soundService = nullptr;
TUrlService *urlService = nullptr;

std::string Lower(std::string text) {
  // Cast to unsigned char, since tolower on a negative char is undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

THelpService *HelpService() { return helpService; }
void SetHelpService(THelpService *service) { helpService = service; }
TSoundService *SoundService() { return soundService; }
void SetSoundService(TSoundService *service) { soundService = service; }
TUrlService *UrlService() { return urlService; }
void SetUrlService(TUrlService *service) { urlService = service; }

void ShowHelpContext(int context) {
  if (helpService)
    helpService->ShowHelp(context);
}

void PlaySoundFile(const std::string &path) {
  if (soundService)
    soundService->PlaySound(path);
}

bool IsOpenableUrl(const std::string &url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon + 1 == url.size())
    return false;
  std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https" && scheme != "mailto")
    return false;
  if (scheme != "mailto" && (url.compare(colon + 1, 2, "//") != 0 || url.size() <= colon + 3))
    return false;
  // Blanks, bytes below them and DEL are refused anywhere in the address; bytes above 0x7F pass.
  return std::none_of(url.begin(), url.end(),
                      [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

bool OpenUrl(const std::string &url) {
  // The check runs first, so a refused address never reaches the service.
  return IsOpenableUrl(url) && urlService && urlService->OpenUrl(url);
}

} // namespace platform
