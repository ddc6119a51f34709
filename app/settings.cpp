// Loading and saving the settings and the print options in QV.INI.
#include "app/settings.h"

#include "app/app_utils.h"
#include "platform/global_flags.h"
#include "platform/ini_file.h"

namespace app {

// The process-wide settings. SettingsLoaded guards SaveSettings against writing values that were
// never read.
TAppSettings AppSettings;
bool SettingsLoaded = false;

namespace {

// These wrappers let the macros paste the X type column into ReadBool, ReadInt or ReadString, and
// the same for the writers.
bool ReadBool(const platform::TMemIniFile &ini, const char *section, const char *key, bool def) {
  return ini.ReadBool(section, key, def);
}
int ReadInt(const platform::TMemIniFile &ini, const char *section, const char *key, int def) {
  return ini.ReadInteger(section, key, def);
}
std::string ReadString(const platform::TMemIniFile &ini, const char *section, const char *key,
                       const std::string &def) {
  return ini.ReadString(section, key, def);
}
void WriteBool(platform::TMemIniFile &ini, const char *section, const char *key, bool value) {
  ini.WriteBool(section, key, value);
}
void WriteInt(platform::TMemIniFile &ini, const char *section, const char *key, int value) {
  ini.WriteInteger(section, key, value);
}
void WriteString(platform::TMemIniFile &ini, const char *section, const char *key,
                 const std::string &value) {
  ini.WriteString(section, key, value);
}

// Each field expands to one read in list order. This is why a default such as s.InitString sees
// the value read just before it.
#define QV_READ_SETTING(field, type, section, key, def)                                            \
  s.field = Read##type(ini, section, key, def);
#define QV_WRITE_SETTING(field, type, section, key, def) Write##type(ini, section, key, s.field);

} // namespace

void LoadSettings() {
  platform::TMemIniFile ini(GetIniFileName());
  TAppSettings &s = AppSettings;
  // The ini file is read once, and every field is assigned from it in turn.
  QV_SETTINGS_FIELDS(QV_READ_SETTING)
  SettingsLoaded = true;
  // Both process-wide flags are copied only after every field is filled.
  platform::GlobalUseMotorolaSM56Fix = s.UseMotorolaSM56Fix;
  platform::GlobalImposeWaitBeforePrinting = s.ImposeWaitBeforePrinting;
}

void SaveSettings() {
  if (!SettingsLoaded)
    return;
  platform::TMemIniFile ini(GetIniFileName());
  const TAppSettings &s = AppSettings;
  // Version is not in the field list, so it is written separately.
  ini.WriteString("Version", "Version", s.Version);
  QV_SETTINGS_FIELDS(QV_WRITE_SETTING)
  ini.UpdateFile();
  // Only the SM56 flag is refreshed here; ImposeWaitBeforePrinting takes effect at the next load.
  platform::GlobalUseMotorolaSM56Fix = s.UseMotorolaSM56Fix;
}

void LoadPrintOptions() {
  platform::TMemIniFile ini(GetIniFileName());
  TAppSettings &s = AppSettings;
  // This does not set SettingsLoaded.
  QV_PRINT_OPTION_FIELDS(QV_READ_SETTING)
}

void SavePrintOptions() {
  platform::TMemIniFile ini(GetIniFileName());
  const TAppSettings &s = AppSettings;
  // Unlike SaveSettings, this has no SettingsLoaded guard.
  QV_PRINT_OPTION_FIELDS(QV_WRITE_SETTING)
  ini.UpdateFile();
}

} // namespace app
