// The configuration report: the program, this machine, the modem ports, every
// setting and the last sessions as text lines for technical support.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct TScreenInfo {
  int Width = 0;
  int Height = 0;
  int BitsPerPixel = 0; // bits per pixel times planes
  int PixelsPerInch = 0;
};

// The memory figures in bytes (Load in percent).
struct TMemoryStatus {
  std::uint64_t Load = 0;
  std::uint64_t TotalPhys = 0;
  std::uint64_t AvailPhys = 0;
  std::uint64_t TotalPageFile = 0;
  std::uint64_t AvailPageFile = 0;
  std::uint64_t TotalVirtual = 0;
  std::uint64_t AvailVirtual = 0;
};

struct TLocaleInfo {
  std::string UserLanguage, SystemLanguage;
  std::string UserCountry, SystemCountry; // three-letter abbreviations
  std::string ShortDate, LongDate, ShortTime, LongTime;
};

// One COMn link of the port folder.
struct TModemPort {
  std::string Port;   // "COM1"
  std::string Target; // what the link points at
  std::string Manufacturer, Model, Driver;
};

struct TTopWindow {
  std::string Title;
  std::string ClassName;
};

// What the report asks of the machine. Every probe that fails gives nothing and
// leaves its line or section out.
class TSystemInfo {
public:
  virtual ~TSystemInfo() = default;
  virtual std::string TodayLongDate() = 0;
  // The build date in the short date format.
  virtual std::string BuildDateText() = 0;
  virtual std::optional<bool> ScreenSaverActive() = 0;
  virtual std::optional<std::string> WindowsVersion() = 0;
  virtual std::optional<std::string> ProcessorInfo() = 0;
  virtual std::optional<TScreenInfo> Screen() = 0;
  virtual std::optional<TMemoryStatus> Memory() = 0;
  virtual std::optional<TLocaleInfo> Locale() = 0;
  virtual std::string ThousandsSeparator() = 0;
  // Nothing when there is no port folder.
  virtual std::optional<std::vector<TModemPort>> ModemPorts() = 0;
  // Top-level windows of the desktop, this program's own left out; nothing when
  // there is no desktop to ask.
  virtual std::optional<std::vector<TTopWindow>> TopWindows() = 0;
};

std::string YesNoText(bool value);
// 0 "Tone", 1 "Pulse", anything else "unknown".
std::string ToneOrPulseText(int value);
// Digits with the separator between groups of three.
std::string FormatThousands(std::uint64_t value, const std::string &separator);
// Every digit replaced by '*': calling-card numbers and access codes stay out
// of a report that is meant to be mailed.
std::string MaskDigits(const std::string &text);
// Colours shown for a pixel depth: 16 bits give 65535, as the report always said.
std::uint64_t ColorCount(int bitsPerPixel);

struct TLocationValues {
  std::string QVOutPath;
  std::string QVExecutable;
};
// QVPD.INI in the Windows folder, "not found" for each key it lacks; both empty
// when the file or its folder cannot be read.
TLocationValues ReadLocationFile();

// The entries of the running applications that the report keeps: title + "  ("
// + class + ")" for titled windows, the program's own and the filtered classes
// left out, sorted without regard to case.
std::vector<std::string> FilterOwnWindows(const std::vector<TTopWindow> &windows);

// The COMn links of a port folder with what sysfs tells of their devices
// (sysRoot stands for /sys). Nothing when the folder cannot be read.
std::optional<std::vector<TModemPort>> ListModemPorts(const std::string &portDir,
                                                      const std::string &sysRoot = "/sys");

// The whole report from the settings in AppSettings, the program and Windows
// folders and the machine.
std::vector<std::string> BuildConfigurationReport(TSystemInfo &system);

// The lines as one text, each ended by LF.
std::string JoinReportLines(const std::vector<std::string> &lines);

} // namespace app

namespace app {

// Probes of this Linux machine that need no desktop.
// The memory figures of a /proc/meminfo text (kB values in bytes); nothing when
// MemTotal is missing.
std::optional<TMemoryStatus> ParseMemInfo(const std::string &meminfo);
std::optional<TMemoryStatus> ReadMemoryStatus();
// PRETTY_NAME of /etc/os-release + " (version " + release + " build:" + kernel
// version + " " + machine + ")".
std::optional<std::string> LinuxVersionText();
// Machine + " " + the first "model name" of /proc/cpuinfo.
std::optional<std::string> LinuxProcessorText();
// LANG of /etc/default/locale or /etc/locale.conf, else "C".
std::string SystemLocaleName();
// glibc's three-letter country abbreviation of a locale; empty when unknown.
std::string CountryAbbreviation(const std::string &localeName);

} // namespace app
