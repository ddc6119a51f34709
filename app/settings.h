// The program's settings: their values in memory, their defaults, and reading
// and writing them in QV.INI.
#pragma once

#include <chrono>
#include <string>

#include "platform/program_files.h"

namespace app {

// Program version, written to [Version] by every save.
inline constexpr const char *ProgramVersion = "2.9w";
// The day this program was built (UTC).
std::chrono::year_month_day ProgramBuildDate();

// Settings file in the program folder (QV.INI).
using platform::SettingsFileName;
// The receipt-printer value that means the system's default printer.
inline constexpr const char *DefaultWindowsPrinter = "Default Windows Printer";
// What the user reads for it.
inline constexpr const char *DefaultSystemPrinterText = "Default System Printer";

// The settings saved by SaveSettings, in the order they are read:
// X(field, type, section, key, default). A default may use a field listed
// before it (s is the record being loaded): the receive side defaults to the
// send side read just before.
#define QV_SETTINGS_FIELDS(X)                                                                      \
  X(HintsOn, Bool, "Hints", "On", true)                                                            \
  X(ReceiveAtStartup, Bool, "Receive", "AtStartup", false)                                         \
  X(UserName, String, "User", "Name", "")                                                          \
  X(UserCompany, String, "User", "Company", "")                                                    \
  X(UserFax, String, "User", "Fax", "")                                                            \
  X(UserVoice, String, "User", "Voice", "")                                                        \
  X(DialPrefix, String, "Dialing", "DialPrefix", "")                                               \
  X(InitString, String, "Modem", "InitString", "")                                                 \
  X(DialAttempts, Int, "Dialing", "DialAttempts", 3)                                               \
  X(RetryWait, Int, "Dialing", "RetryWait", 60)                                                    \
  X(ComPort, Int, "Modem", "ComPort", -1)                                                          \
  X(FaxClass, Int, "Modem", "FaxClass", 1)                                                         \
  X(ToneOrPulse, Int, "Dialing", "ToneOrPulse", 0)                                                 \
  X(Timeout, Int, "Dialing", "Timeout", 60)                                                        \
  X(BlindDial, Bool, "Dialing", "BlindDial", false)                                                \
  X(IgnoreBusy, Bool, "Dialing", "IgnoreBusy", false)                                              \
  X(ReceiveWav, String, "Receive", "Wav", "")                                                      \
  X(AnswerOnRing, Int, "Receive", "AnswerOnRing", 1)                                               \
  X(MaximumBPS, Int, "Modem", "MaximumBPS", 9600)                                                  \
  X(ResetString, String, "Resetting", "String", "")                                                \
  X(AfterResetString, String, "Resetting", "AfterString", "")                                      \
  X(PrefixDisable, Bool, "User", "PrefixDisable", false)                                           \
  X(DialSuffix, String, "Dialing", "DialSuffix", "")                                               \
  X(SuffixDisable, Bool, "User", "SuffixDisable", false)                                           \
  X(ECM, Bool, "Dialing", "ECM", false)                                                            \
  X(InitStringReceive, String, "Modem", "InitStringReceive", s.InitString)                         \
  X(FaxClassReceive, Int, "Modem", "FaxClassReceive", s.FaxClass)                                  \
  X(MaximumBPSReceive, Int, "Modem", "MaximumBPSReceive", s.MaximumBPS)                            \
  X(ECMReceive, Bool, "Receive", "ECMReceive", s.ECM)                                              \
  X(PrintOnReceipt, Bool, "Receive", "PrintOnReceipt", false)                                      \
  X(PrintOnReceiptPrinter, String, "Receive", "PrintOnReceiptPrinter", DefaultWindowsPrinter)      \
  X(RenegotiateBetween, Bool, "Modem", "RenegotiateBetween", false)                                \
  X(ImposeWaitBeforePrinting, Bool, "Other", "ImposeWaitBeforePrinting", false)                    \
  X(UseMotorolaSM56Fix, Bool, "Other", "UseMotorolaSM56Fix", false)                                \
  X(DisableReceivingFaxesNotification, Bool, "Receive", "DisableReceivingFaxesNotification",       \
    false)                                                                                         \
  X(LastUsedCoversheetTemplate, String, "Other", "LastUsedCoversheetTemplate", "qv0001.fct")       \
  X(UseAlternateHeaderFont, Bool, "Other", "UseAlternateHeaderFont", false)                        \
  X(GlobalUseAlternateNamingRec, Bool, "Other", "GlobalUseAlternateNamingRec", false)              \
  X(GlobalLargerSendBuffer, Bool, "Other", "GlobalLargerSendBuffer", false)                        \
  X(GlobalLargerReceiveBuffer, Bool, "Other", "GlobalLargerReceiveBuffer", false)

// The print options, [Printing] only, through LoadPrintOptions/SavePrintOptions.
#define QV_PRINT_OPTION_FIELDS(X)                                                                  \
  X(PrintMultiPage, Bool, "Printing", "MultiPage", false)                                          \
  X(PrintHeader, Bool, "Printing", "Header", false)                                                \
  X(PrintFooter, Bool, "Printing", "Footer", false)                                                \
  X(PrintStretch, Bool, "Printing", "Stretch", false)

#define QV_SETTING_TYPE_Bool bool
#define QV_SETTING_TYPE_Int int
#define QV_SETTING_TYPE_String std::string
#define QV_DECLARE_SETTING(field, type, section, key, def) QV_SETTING_TYPE_##type field{};

// The one process-wide set of the program's settings (AppSettings). Fields
// are zero until LoadSettings fills them; Version is the running program's.
struct TAppSettings {
  std::string Version = ProgramVersion;
  QV_SETTINGS_FIELDS(QV_DECLARE_SETTING)
  QV_PRINT_OPTION_FIELDS(QV_DECLARE_SETTING)
  bool operator==(const TAppSettings &) const = default;
};

#undef QV_DECLARE_SETTING

extern TAppSettings AppSettings;

// Fills AppSettings from QV.INI in one pass (missing keys and non-numbers give
// the defaults above) and sets both process-wide flags.
void LoadSettings();
// Writes every field but the print options, [Version] Version included, in one
// atomic rewrite that keeps every other line; then sets
// GlobalUseMotorolaSM56Fix. Does nothing before LoadSettings has run. A failed
// write throws EIniFileException "Unable to write to <path>".
void SaveSettings();
// The four [Printing] keys only.
void LoadPrintOptions();
void SavePrintOptions();

// Set by LoadSettings; until then SaveSettings writes nothing, so settings
// that were never loaded cannot overwrite the file.
extern bool SettingsLoaded;

} // namespace app
