// Gathering the configuration report's lines: the machine from /proc and /sys,
// the modem ports, every setting and the last session logs, dial digits masked.
#include "app/config_report.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "app/app_utils.h"
#include "app/settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace app {
namespace {

// Value of the Program line in the [Product] section.
constexpr const char *kProgramName = "QuorvaFAX";
// Default passed to ReadString for each QVPD.INI key, so a file lacking a key reports "not found"
// rather than an empty value.
constexpr const char *kNotFound = "not found";
// Windows of these classes and texts are the program's own or system helpers.
const char *const kFilteredTexts[] = {"TConfigurationInfo",
                                      "TInputQueryForm",
                                      "TStandardFaxPrinterStatusDisplay",
                                      "TStartingFaxForm",
                                      "OleDdeWndClass",
                                      "OleMainThreadWndClass",
                                      "Zanquo"};

// Opens in binary mode so bytes arrive untranslated. A file that cannot be opened gives the same
// empty string as an empty file, and callers treat both as absent.
std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// std::getline splits on LF only, so the trailing CR of a CRLF line is dropped here. A text ending
// in LF yields no final empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trim(const std::string &text) { return TrimSpaces(text); }

// Strips one enclosing pair only when both ends hold the same quote mark, so "x" and 'x' become x
// while "x' stays as written.
std::string Unquote(std::string value) {
  value = Trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// KEY=value of a shell-style file; empty when absent.
std::string ShellValue(const std::string &text, const std::string &key) {
  for (const std::string &line : SplitLines(text)) {
    std::string l = Trim(line);
    // rfind at position 0 is a prefix test, and the first trimmed line beginning KEY= wins:
    // NAME="Some OS" under key NAME gives Some OS.
    if (l.rfind(key + "=", 0) == 0)
      return Unquote(l.substr(key.size() + 1));
  }
  return {};
}

std::string UpperAscii(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string LowerAscii(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Dial Prefix: and Dial Suffix: lines of a session log lose their digits.
std::string MaskLogLine(const std::string &line) {
  // The label may follow leading spaces or tabs. It and everything before it are kept and only the
  // rest is masked, so "  Dial Prefix: 9,1" becomes "  Dial Prefix: *,*"; other lines pass through
  // unchanged.
  for (const char *label : {"Dial Prefix:", "Dial Suffix:"}) {
    std::string::size_type start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, std::string(label).size(), label) == 0) {
      std::string::size_type valueAt = start + std::string(label).size();
      return line.substr(0, valueAt) + MaskDigits(line.substr(valueAt));
    }
  }
  return line;
}

std::string SysValue(const std::string &path) {
  // sysfs attribute files end in a newline, so trailing LF, CR and spaces are cut to let values
  // sit cleanly after a label.
  std::string v = ReadWholeFile(path);
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' '))
    v.pop_back();
  return v;
}

std::string RealPath(const std::string &path) {
  char buf[PATH_MAX];
  // Resolves every link and relative part; the empty string on failure is what callers test for.
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string BaseName(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Driver of the tty's device and, from its USB parent, maker and product.
void AddDeviceDetails(TModemPort &port, const std::string &target, const std::string &sysRoot) {
  std::string device = RealPath(target);
  // Only a link whose resolved target lies under /dev is looked up, and its base name, such as
  // ttyUSB0, selects the tty's entry under class/tty.
  if (device.rfind("/dev/", 0) != 0)
    return;
  std::string sysDevice = sysRoot + "/class/tty/" + BaseName(device) + "/device";
  std::string real = RealPath(sysDevice);
  if (real.empty())
    return;
  // The final component of the driver link is the driver name; it stays empty when the link cannot
  // be resolved.
  port.Driver = BaseName(RealPath(sysDevice + "/driver"));
  const std::string root = RealPath(sysRoot);
  // Climbs one folder at a time from the device's real path while it still lies strictly inside
  // sysRoot, stopping at the first ancestor with a readable manufacturer or product file:
  // .../1-1/1-1:1.0/ttyUSB0 is tried, then .../1-1/1-1:1.0, then .../1-1. Either of the two values
  // may still come back empty on its own.
  for (std::string dir = real; dir.size() > root.size() && dir.rfind(root, 0) == 0;
       dir = dir.substr(0, dir.rfind('/'))) {
    if (access((dir + "/manufacturer").c_str(), R_OK) == 0 ||
        access((dir + "/product").c_str(), R_OK) == 0) {
      port.Manufacturer = SysValue(dir + "/manufacturer");
      port.Model = SysValue(dir + "/product");
      break;
    }
  }
}

void AddModemSettings(std::vector<std::string> &lines, TSystemInfo &system) {
  std::optional<std::vector<TModemPort>> ports = system.ModemPorts();
  // No section at all when the probe gives nothing; an empty port list still writes the heading.
  if (!ports)
    return;
  lines.push_back("[Modem Ports]");
  lines.push_back("");
  // A blank line separates ports but does not precede the first one.
  bool first = true;
  for (const TModemPort &p : *ports) {
    if (!first)
      lines.push_back("");
    first = false;
    if (!p.Manufacturer.empty())
      lines.push_back("Manufacturer:         \t" + p.Manufacturer);
    if (!p.Model.empty())
      lines.push_back("Model:                \t" + p.Model);
    if (!p.Driver.empty())
      lines.push_back("Driver:               \t" + p.Driver);
    // Port and link target are always written, the three detail lines only when known.
    lines.push_back("Port:                 \t" + p.Port + " -> " + p.Target);
  }
}

// The desktop's font scaling, by the screen's logical pixels per inch.
std::string FontSizeText(int pixelsPerInch) {
  const std::string dpi = " (" + std::to_string(pixelsPerInch) + " dpi)";
  // 96 and 120 are the standard and large settings; any other value is reported as custom, always
  // with its figure.
  if (pixelsPerInch == 96)
    return "Standard font size" + dpi;
  if (pixelsPerInch == 120)
    return "Large font size" + dpi;
  return "Custom font size" + dpi;
}

void FillSystemSection(std::vector<std::string> &lines, TSystemInfo &system) {
  // Each probe that gives nothing leaves only its own line out; the rest of the section still
  // appears.
  if (auto version = system.WindowsVersion())
    lines.push_back("System:      \t" + *version);
  if (auto cpu = system.ProcessorInfo())
    lines.push_back("CPU:         \tProcessor:  " + *cpu);
  const std::string sep = system.ThousandsSeparator();
  // Video and Font both come from this one Screen answer. With "," as separator, a 1920 by 1080
  // screen at 24 bits prints 1920 x 1080 x 16,777,216 colors.
  std::optional<TScreenInfo> screen = system.Screen();
  if (screen)
    lines.push_back("Video:       \t" + std::to_string(screen->Width) + " x " +
                    std::to_string(screen->Height) + " x " +
                    FormatThousands(ColorCount(screen->BitsPerPixel), sep) + " colors");
  if (screen)
    lines.push_back("Font:        \t" + FontSizeText(screen->PixelsPerInch));
  if (auto m = system.Memory()) {
    // Formats a total and available pair with the locale's separator, such as Total: 8,192;
    // Available: 2,048.
    auto pair = [&](std::uint64_t total, std::uint64_t avail) {
      return "Total: " + FormatThousands(total, sep) +
             ";    Available: " + FormatThousands(avail, sep);
    };
    // Load is already a percentage, so it is printed without separators.
    lines.push_back("Memory Load: \t" + std::to_string(m->Load));
    lines.push_back("Phys Memory: \t" + pair(m->TotalPhys, m->AvailPhys));
    // Linux pages to swap space, which a machine may not have at all.
    lines.push_back("Swap:        \t" + (m->TotalPageFile == 0
                                             ? std::string("none")
                                             : pair(m->TotalPageFile, m->AvailPageFile)));
    lines.push_back("Virt Memory: \t" + pair(m->TotalVirtual, m->AvailVirtual));
  }
  if (auto l = system.Locale()) {
    lines.push_back("Language:    \tUser: " + l->UserLanguage +
                    ";    System: " + l->SystemLanguage);
    lines.push_back("Country:     \tUser: " + l->UserCountry + ";    System: " + l->SystemCountry);
    lines.push_back("Date Format: \tShort: " + l->ShortDate + ";    Long: " + l->LongDate);
    lines.push_back("Time Format: \tShort: " + l->ShortTime + ";    Long: " + l->LongTime);
  }
}

void AddSettingsDump(std::vector<std::string> &lines) {
  // Reads the global settings and QVPD.INI once, then emits every line from one fixed table,
  // keeping order and labels together.
  const TAppSettings &s = AppSettings;
  const TLocationValues location = ReadLocationFile();
  std::string appDir;
  // appDir stays empty when the program folder cannot be found, leaving a bare Program Path label
  // rather than stopping the report.
  try {
    appDir = platform::GetAppDir();
  } catch (const std::exception &) {
  }
  auto n = [](int v) { return std::to_string(v); };
  // Entries with an empty value, such as "{general}", come out as the marker alone and head the
  // lines that follow. The port is shown one higher than stored, so 0 prints as 1, and dial prefix
  // and suffix are masked.
  const std::pair<const char *, std::string> dump[] = {
      {"{general}", ""},
      {"COM Port:             \t", n(s.ComPort + 1)},
      {"Tone/Pulse:           \t", ToneOrPulseText(s.ToneOrPulse)},
      {"Reset String          \t", s.ResetString},
      {"Post Reset String:    \t", s.AfterResetString},
      {"{sending}", ""},
      {"Fax Class:            \t", FaxClassName(s.FaxClass)},
      {"Max BPS:              \t", n(s.MaximumBPS)},
      {"Modem Init:           \t", s.InitString},
      {"ECM:                  \t", YesNoText(s.ECM)},
      {"Dial Prefix:          \t", MaskDigits(s.DialPrefix)},
      {"Dial Suffix:          \t", MaskDigits(s.DialSuffix)},
      {"Dial Attempts:        \t", n(s.DialAttempts)},
      {"Retry Wait:           \t", n(s.RetryWait)},
      {"Blind Dial:           \t", YesNoText(s.BlindDial)},
      {"Ignore Busy:          \t", YesNoText(s.IgnoreBusy)},
      {"Renegotiate Between:  \t", YesNoText(s.RenegotiateBetween)},
      {"Alternate header font \t", YesNoText(s.UseAlternateHeaderFont)},
      {"Larger send buffer    \t", YesNoText(s.GlobalLargerSendBuffer)},
      {"{receiving}", ""},
      {"Receive Fax Class:    \t", FaxClassName(s.FaxClassReceive)},
      {"Receive Max BPS:      \t", n(s.MaximumBPSReceive)},
      {"Receive Init String:  \t", s.InitStringReceive},
      {"Answer On Ring:       \t", n(s.AnswerOnRing)},
      {"Receive Startup:      \t", YesNoText(s.ReceiveAtStartup)},
      {"ECM Receive:          \t", YesNoText(s.ECMReceive)},
      {"WAV File:             \t", s.ReceiveWav},
      {"Print On Receipt:     \t", YesNoText(s.PrintOnReceipt)},
      {"Printer (POR):        \t", s.PrintOnReceiptPrinter == DefaultWindowsPrinter
                                       ? std::string(DefaultSystemPrinterText)
                                       : s.PrintOnReceiptPrinter},
      {"Alternate naming rec  \t", YesNoText(s.GlobalUseAlternateNamingRec)},
      {"Larger rec buffer     \t", YesNoText(s.GlobalLargerReceiveBuffer)},
      {"{misc}", ""},
      {"SM56 Fix              \t", YesNoText(s.UseMotorolaSM56Fix)},
      {"RAGE MOBILITY FIX     \t", YesNoText(s.ImposeWaitBeforePrinting)},
      {"ShowHint:             \t", YesNoText(s.HintsOn)},
      {"Disable Prefix:       \t", YesNoText(s.PrefixDisable)},
      {"{printing}", ""},
      {"Print Multi           \t", YesNoText(s.PrintMultiPage)},
      {"Print Header          \t", YesNoText(s.PrintHeader)},
      {"Print Footer          \t", YesNoText(s.PrintFooter)},
      {"Print Stretch         \t", YesNoText(s.PrintStretch)},
      {"{qvpd}", ""},
      {"QVPDOUT:              \t", location.QVOutPath},
      {"QVPDEXE:              \t", location.QVExecutable},
      {"Program Path          \t", appDir},
  };
  // Each line is the label followed directly by its value; the labels carry their own tab.
  for (const auto &[label, value] : dump)
    lines.push_back(label + value);
}

void AddRunningApplications(std::vector<std::string> &lines, TSystemInfo &system) {
  std::vector<std::string> entries;
  // The heading is written even when there is no desktop to ask, then followed by no entries.
  if (auto windows = system.TopWindows())
    entries = FilterOwnWindows(*windows);
  lines.push_back("[Other Running Applications (Window, Window Class)]");
  lines.push_back("");
  lines.insert(lines.end(), entries.begin(), entries.end());
}

void AddLastSessionLogs(std::vector<std::string> &lines) {
  std::string appDir;
  // Without the program folder no log can be found, so the whole part is skipped.
  try {
    appDir = platform::GetAppDir();
  } catch (const std::exception &) {
    return;
  }
  for (auto [file, heading] : {std::pair{"Lastsend.log", "[Last Send Session]"},
                               std::pair{"Lastrec.log", "[Last Receive Session]"}}) {
    // Names are matched without regard to case; a missing log leaves its block out entirely.
    std::optional<std::string> path = platform::FindFileNoCase(appDir, file);
    if (!path)
      continue;
    lines.push_back("");
    lines.push_back(heading);
    lines.push_back("");
    // Each log line passes through MaskLogLine, so dial digits recorded during a session stay
    // masked as in the settings dump.
    for (const std::string &line : SplitLines(ReadWholeFile(*path)))
      lines.push_back(MaskLogLine(line));
    lines.push_back("");
  }
}

} // namespace

std::string YesNoText(bool value) { return value ? "Yes" : "No"; }

std::string ToneOrPulseText(int value) {
  switch (value) {
  case 0:
    return "Tone";
  case 1:
    return "Pulse";
  default:
    return "unknown";
  }
}

// Inserts the separator before each digit whose count of following digits is a multiple of three.
// 1234567 has 7 digits, so separators go before the 2nd and 5th, giving 1,234,567 with ","; values
// under 1000 get none.
std::string FormatThousands(std::uint64_t value, const std::string &separator) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += separator;
    out += digits[i];
  }
  return out;
}

// Only ASCII 0 to 9 change; letters, commas and other punctuation stay, so "9,1-555" becomes
// "*,*-***".
std::string MaskDigits(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (c >= '0' && c <= '9')
      c = '*';
  return out;
}

std::uint64_t ColorCount(int bitsPerPixel) {
  switch (bitsPerPixel) {
  case 1:
    return 2;
  case 4:
    return 16;
  case 8:
    return 256;
  case 15:
    return 32768;
  case 16:
    return 65535;
  case 24:
  case 32:
    return 16777216;
  // Depths not listed pass through as the count itself, with negatives held at 0.
  default:
    return static_cast<std::uint64_t>(std::max(bitsPerPixel, 0));
  }
}

TLocationValues ReadLocationFile() {
  try {
    // GetWindowsDir may throw; the catch below then gives both values empty.
    const std::string dir = platform::GetWindowsDir();
    if (std::optional<std::string> path = platform::FindFileNoCase(dir, "QVPD.INI")) {
      // A file we cannot read is not one that lacks the keys.
      int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
      char byte;
      // Reading one byte tells a readable file from one that exists but is refused. An empty file
      // still reads with result 0 and counts as readable, and a file absent from the folder skips
      // this check so the ini defaults apply.
      bool readable = fd >= 0 && read(fd, &byte, 1) >= 0;
      if (fd >= 0)
        close(fd);
      if (!readable)
        return {};
    }
    // Each missing key falls back to kNotFound.
    platform::TIniFile ini("QVPD.INI");
    return {ini.ReadString("Location", "QVOutPath", kNotFound),
            ini.ReadString("Location", "QVExecutable", kNotFound)};
  } catch (const std::exception &) {
    return {};
  }
}

std::vector<std::string> FilterOwnWindows(const std::vector<TTopWindow> &windows) {
  std::vector<std::string> entries;
  for (const TTopWindow &w : windows) {
    // Untitled windows are dropped. Title and class are both trimmed before joining, giving
    // entries like "Editor  (TextWin)".
    std::string title = Trim(w.Title);
    if (title.empty())
      continue;
    std::string entry = title + "  (" + Trim(w.ClassName) + ")";
    // The program's name is matched without regard to case, the filtered texts exactly as written,
    // anywhere in the title or class.
    bool own = UpperAscii(entry).find("QUORVAFAX") != std::string::npos;
    for (const char *text : kFilteredTexts)
      own = own || entry.find(text) != std::string::npos;
    if (!own)
      entries.push_back(entry);
  }
  // Comparing lowercased copies orders without regard to case; stable_sort keeps the desktop's
  // order for entries that differ only in case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::string &a, const std::string &b) {
    return LowerAscii(a) < LowerAscii(b);
  });
  return entries;
}

std::optional<std::vector<TModemPort>> ListModemPorts(const std::string &portDir,
                                                      const std::string &sysRoot) {
  DIR *dir = opendir(portDir.c_str());
  if (!dir)
    return std::nullopt;
  std::vector<std::pair<long, TModemPort>> found;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    // Accepts COM followed by one to nine digits only. "COM" alone, "COMx" and names over twelve
    // characters are skipped, so the number always fits the long that std::stol returns.
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0 ||
        name.find_first_not_of("0123456789", 3) != std::string::npos || name.size() > 12)
      continue;
    std::string path = platform::JoinPath(portDir, name);
    struct stat st;
    // lstat examines the entry itself, so only symbolic links are listed; plain files and devices
    // are ignored.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      continue;
    char target[PATH_MAX];
    // One byte of the buffer is held back. readlink does not terminate the text, so its returned
    // length is used for the copy.
    ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
    if (len < 0)
      continue;
    TModemPort port;
    port.Port = name;
    port.Target.assign(target, static_cast<std::size_t>(len));
    AddDeviceDetails(port, path, sysRoot);
    // The numeric part is the sort key, so COM2 comes before COM10, which a text sort would
    // reverse.
    found.emplace_back(std::stol(name.substr(3)), std::move(port));
  }
  closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<TModemPort> ports;
  for (auto &f : found)
    ports.push_back(std::move(f.second));
  return ports;
}

std::vector<std::string> BuildConfigurationReport(TSystemInfo &system) {
  std::vector<std::string> lines;
  // The report's order is fixed: date, product, environment, modem ports, settings under the ini
  // file's name, running applications, then any session logs.
  lines.push_back(system.TodayLongDate());
  lines.push_back("");
  lines.push_back("[Product]");
  lines.push_back(std::string("Program:     \t") + kProgramName);
  lines.push_back("Version:     \t" + AppSettings.Version);
  lines.push_back("Build Date:  \t" + system.BuildDateText());
  lines.push_back("");
  lines.push_back("[Environment]");
  // The line appears only when the probe answers yes; an unknown answer counts as off.
  if (system.ScreenSaverActive().value_or(false))
    lines.push_back("Screen Saver:\tScreen blanking is on");
  FillSystemSection(lines, system);
  lines.push_back("");
  AddModemSettings(lines, system);
  lines.push_back("");
  lines.push_back("[" + GetIniFileName() + "]");
  lines.push_back("");
  AddSettingsDump(lines);
  lines.push_back("");
  AddRunningApplications(lines, system);
  AddLastSessionLogs(lines);
  return lines;
}

// Every line, the last included, gets an LF; an empty list gives an empty text.
std::string JoinReportLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  return text;
}

std::optional<TMemoryStatus> ParseMemInfo(const std::string &meminfo) {
  std::optional<std::uint64_t> total, available, swapTotal, swapFree, commitLimit, committed;
  for (const std::string &line : SplitLines(meminfo)) {
    std::istringstream in(line);
    std::string key;
    std::uint64_t kb = 0;
    // Lines that do not start with a key and a number are skipped; the kB values are scaled to
    // bytes.
    if (!(in >> key >> kb))
      continue;
    const std::uint64_t bytes = kb * 1024;
    if (key == "MemTotal:")
      total = bytes;
    else if (key == "MemAvailable:")
      available = bytes;
    else if (key == "SwapTotal:")
      swapTotal = bytes;
    else if (key == "SwapFree:")
      swapFree = bytes;
    else if (key == "CommitLimit:")
      commitLimit = bytes;
    else if (key == "Committed_AS:")
      committed = bytes;
  }
  // Without a positive MemTotal there is nothing to divide by, so no figures are given.
  if (!total || *total == 0)
    return std::nullopt;
  TMemoryStatus m;
  m.TotalPhys = *total;
  // Available memory is capped at the total so the used amount below cannot wrap.
  m.AvailPhys = std::min(available.value_or(0), *total);
  // Used share rounded to the nearest percent: total 3 and available 1 give (2*100 + 1)/3 = 67.
  m.Load = ((m.TotalPhys - m.AvailPhys) * 100 + m.TotalPhys / 2) / m.TotalPhys;
  m.TotalPageFile = swapTotal.value_or(0);
  m.AvailPageFile = swapFree.value_or(0);
  m.TotalVirtual = commitLimit.value_or(0);
  // The commit limit minus what is committed, held at zero when the commitment reaches the limit.
  m.AvailVirtual = m.TotalVirtual > committed.value_or(0) ? m.TotalVirtual - *committed : 0;
  return m;
}

std::optional<TMemoryStatus> ReadMemoryStatus() {
  return ParseMemInfo(ReadWholeFile("/proc/meminfo"));
}

std::optional<std::string> LinuxVersionText() {
  utsname u;
  if (uname(&u) != 0)
    return std::nullopt;
  // The distribution name comes from /etc/os-release, then /usr/lib/os-release, then the kernel's
  // sysname; only a uname failure gives nothing.
  std::string name = ShellValue(ReadWholeFile("/etc/os-release"), "PRETTY_NAME");
  if (name.empty())
    name = ShellValue(ReadWholeFile("/usr/lib/os-release"), "PRETTY_NAME");
  if (name.empty())
    name = u.sysname;
  return name + " (version " + u.release + " build:" + u.version + " " + u.machine + ")";
}

std::optional<std::string> LinuxProcessorText() {
  utsname u;
  if (uname(&u) != 0)
    return std::nullopt;
  std::string model;
  for (const std::string &line : SplitLines(ReadWholeFile("/proc/cpuinfo"))) {
    auto colon = line.find(':');
    // Only the first processor's model name is used; when none is found, the machine name stands
    // alone.
    if (colon != std::string::npos && Trim(line.substr(0, colon)) == "model name") {
      model = Trim(line.substr(colon + 1));
      break;
    }
  }
  return model.empty() ? std::string(u.machine) : std::string(u.machine) + " " + model;
}

std::string SystemLocaleName() {
  // The first file holding a LANG value wins, with "C" as the fallback.
  for (const char *file : {"/etc/default/locale", "/etc/locale.conf"}) {
    std::string lang = ShellValue(ReadWholeFile(file), "LANG");
    if (!lang.empty())
      return lang;
  }
  return "C";
}

std::string CountryAbbreviation(const std::string &localeName) {
  // Only the address category is loaded, which is all the abbreviation needs; an unknown name
  // makes newlocale fail and gives an empty result.
  locale_t loc = newlocale(LC_ADDRESS_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr))
    return {};
  // The text is copied into a string before freelocale, because the pointer belongs to the locale
  // being freed.
  std::string abbreviation = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB3, loc);
  freelocale(loc);
  return abbreviation;
}

} // namespace app
