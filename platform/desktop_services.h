// Help, sound and web-link services, installed by the program and replaced
// by recording stand-ins in tests.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Help, sound and web links go through these small services, so the Qt
// versions can be replaced by recording stand-ins in tests. Without an
// installed service the calls do nothing (and OpenUrl reports false).

class THelpService {
public:
  virtual ~THelpService() = default;
  virtual void ShowHelp(int context) = 0;
};

class TSoundService {
public:
  virtual ~TSoundService() = default;
  virtual void PlaySound(const std::string &path) = 0;
};

class TUrlService {
public:
  virtual ~TUrlService() = default;
  // Called with addresses that passed IsOpenableUrl only.
  virtual bool OpenUrl(const std::string &url) = 0;
};

THelpService *HelpService();
void SetHelpService(THelpService *service);
TSoundService *SoundService();
void SetSoundService(TSoundService *service);
TUrlService *UrlService();
void SetUrlService(TUrlService *service);

// Help contents page: also what an unknown context shows.
inline constexpr int HelpContents = 1009;

void ShowHelpContext(int context);
void PlaySoundFile(const std::string &path);

// True for http, https and mailto addresses (scheme case-insensitive) with
// something after the scheme and no control characters or blanks; anything
// else (file:, javascript:, a bare path) is never handed on.
bool IsOpenableUrl(const std::string &url);
// False for a refused address or when the service could not open it.
bool OpenUrl(const std::string &url);

class TRecordingHelpService : public THelpService {
public:
  void ShowHelp(int context) override { Contexts.push_back(context); }
  std::vector<int> Contexts;
};

class TRecordingSoundService : public TSoundService {
public:
  void PlaySound(const std::string &path) override { Paths.push_back(path); }
  std::vector<std::string> Paths;
};

class TRecordingUrlService : public TUrlService {
public:
  bool OpenUrl(const std::string &url) override {
    Urls.push_back(url);
    return Answer;
  }
  std::vector<std::string> Urls;
  bool Answer = true;
};

} // namespace platform
