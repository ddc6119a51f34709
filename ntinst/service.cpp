// The service functions of the systemd and SysV providers (or none), chosen
// once, and the service component that calls them.
#include "ntinst/service.h"

#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ntinst {

namespace {

// Each provider command gets 60 seconds through RunServiceCommand; a run that takes longer makes
// RunChecked raise the 1053 time-out error.
constexpr int kServiceCommandTimeoutMs = 60000;
constexpr int kErrorFileNotFound = 2;
const char *const kManagerActive =
    "Can not change parameter when CONTROL SERVICE MANAGER is active";
const char *const kServiceActive = "Can not change parameter when SERVICE is active";

// Checks time-out, then signal, then exit status, and adds stderr without its trailing line ends.
// For example, exit code 3 with stderr "Failed\n" gives "1066: The service has returned a
// service-specific error code. (exit status 3): Failed".
std::string CommandFailure(const platform::TRunResult &r) {
  std::string why = r.TimedOut ? "timed out"
                    : r.Signal ? "signal " + std::to_string(r.Signal)
                               : "exit status " + std::to_string(r.ExitCode);
  std::string text = SystemErrorText(kErrorServiceSpecific) + " (" + why + ")";
  std::string err = r.Stderr;
  while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
    err.pop_back();
  if (!err.empty())
    text += ": " + err;
  return text;
}

// Runs a command and raises when it could not run, timed out or failed.
platform::TRunResult RunChecked(const TCommandRunner &run, const std::vector<std::string> &argv,
                                bool needZeroExit) {
  // The checks run in this order: not started, then timed out, then a non-zero exit. With
  // needZeroExit false, a finished run is returned whatever its exit code, so status queries can
  // read a non-zero answer instead of raising.
  platform::TRunResult r = run(argv);
  if (!r.Started)
    throw ESystemError(kErrorFileNotFound,
                       SystemErrorText(kErrorFileNotFound) + " (" + argv[0] + ")");
  if (r.TimedOut)
    throw ESystemError(kErrorServiceRequestTimeout, SystemErrorText(kErrorServiceRequestTimeout));
  if (needZeroExit && (r.Signal != 0 || r.ExitCode != 0))
    throw ESystemError(kErrorServiceSpecific, CommandFailure(r));
  return r;
}

std::string FirstLine(const std::string &text) {
  // When there is no newline, find returns npos and substr keeps the whole text. For example,
  // "loaded\r\n" becomes "loaded".
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// The units of a service, in stop order and in start order. The scheduler is
// socket- and path-activated: stopping only its service would let the next
// client start it again.
struct TUnits {
  // For cups, Stop lists the service before its socket and path, and Start lists them after. Main
  // is the unit that queries ask about.
  std::vector<std::string> Stop, Start;
  std::string Main;
};

// The match is exact and case-sensitive; callers pass names already mapped by SystemServiceName.
// Any other name gives one "<name>.service" unit in all three places.
TUnits UnitsOf(const std::string &name) {
  if (name == "cups")
    return {{"cups.service", "cups.socket", "cups.path"},
            {"cups.socket", "cups.path", "cups.service"},
            "cups.service"};
  return {{name + ".service"}, {name + ".service"}, name + ".service"};
}

// Initialised once, on first use, with NoProvider's empty entries. It stays that way until
// BindServiceFunctions replaces the whole table.
TServiceFunctions &Table() {
  static TServiceFunctions table = NoProvider();
  return table;
}

// Returns the entry itself so the caller can invoke it. An empty entry raises the library error
// instead; under NoProvider the message names "systemctl".
template <typename F> const F &Bound(const F &f) {
  if (!f)
    throw platform::Exception("Cannot load library \"" + Table().LibraryName +
                              "\" or linked libraries");
  return f;
}

} // namespace

// Only the listed codes get their own text; any other code is treated as an errno value and
// described by strerror. For example, 1060 gives "1060: The specified service does not exist as an
// installed service."
std::string SystemErrorText(int code) {
  const char *text = nullptr;
  switch (code) {
  case kErrorFileNotFound:
    text = "The system cannot find the file specified.";
    break;
  case kErrorAccessDenied:
    text = "Access is denied.";
    break;
  case kErrorInvalidHandle:
    text = "The handle is invalid.";
    break;
  case kErrorNotSupported:
    text = "The request is not supported.";
    break;
  case kErrorServiceRequestTimeout:
    text = "The service did not respond to the start or control request in a timely fashion.";
    break;
  case kErrorServiceDoesNotExist:
    text = "The specified service does not exist as an installed service.";
    break;
  case kErrorServiceSpecific:
    text = "The service has returned a service-specific error code.";
    break;
  default:
    text = std::strerror(code);
    break;
  }
  return std::to_string(code) + ": " + text;
}

// Zero means success and returns without raising.
void RaiseLastSystemError(int code) {
  if (code != 0)
    throw ESystemError(code, SystemErrorText(code));
}

bool PlatformIsNT() { return true; }

// Set bit n is member n, so the raw byte already is the mask. For example, {M_CONNECT, M_LOCK}
// gives 0x1 | 0x8 = 0x9.
std::uint32_t ManagerAccessMask(TManagerAccess access) { return access.Raw() & 0x3Fu; }

std::uint32_t ServiceAccessMask(TServiceAccess access) {
  if (access.Has(S_ALL_ACCESS))
    return 0xF01FF;
  // The system bits do not follow enum order. For example, {S_START, S_STOP} gives 0x10 | 0x20 =
  // 0x30.
  static const std::pair<TDesiredServiceAccess, std::uint32_t> bits[] = {
      {S_CHANGE_CONFIG, 0x2},
      {S_ENUMERATE_DEPENDENTS, 0x8},
      {S_INTERROGATE, 0x80},
      {S_PAUSE_CONTINUE, 0x40},
      {S_QUERY_CONFIG, 0x1},
      {S_QUERY_STATUS, 0x4},
      {S_START, 0x10},
      {S_STOP, 0x20},
      {S_USER_DEFINED_CONTROL, 0x100},
      {S_DELETE, 0x10000}};
  std::uint32_t mask = 0;
  for (auto [member, bit] : bits)
    if (access.Has(member))
      mask |= bit;
  return mask;
}

std::uint32_t ServiceTypeMask(TServiceTypes types) {
  // Members 0 to 5 pass through as bits 0 to 5, and INTERACTIVE_PROCESS moves to 0x100. For
  // example, {WIN32_OWN_PROCESS, INTERACTIVE_PROCESS} gives 0x110.
  std::uint32_t mask = types.Raw() & 0x3Fu;
  if (types.Has(INTERACTIVE_PROCESS))
    mask |= 0x100;
  return mask;
}

TServiceTypes ServiceTypesFromMask(std::uint32_t mask) {
  // This is the inverse of ServiceTypeMask: 0x110 gives raw 0x10 plus bit 6. Bits other than 0 to
  // 5 and 0x100 are dropped.
  std::uint8_t raw = std::uint8_t(mask & 0x3Fu);
  if (mask & 0x100)
    raw |= 1u << INTERACTIVE_PROCESS;
  return TServiceTypes::FromRaw(raw);
}

TStartType StartTypeFromValue(std::uint32_t value) {
  // Values 0 to 4 map onto the enum in order. A larger value, such as 7, becomes DEMAND_START.
  return value <= 4 ? TStartType(value) : DEMAND_START;
}

std::uint32_t ErrorControlValue(int e) { return e >= 1 && e <= 3 ? std::uint32_t(e) : 0; }

TErrorType ErrorTypeFromValue(std::uint32_t value) {
  switch (value) {
  case 0:
    return ERROR_IGNORE;
  case 2:
    return ERROR_SEVERE;
  case 3:
    return ERROR_CRITICAL;
  default:
    return ERROR_NORMAL;
  }
}

int StateFromSystem(std::uint32_t systemState) {
  // For example, kSystemRunning (4) becomes kStateRunning (3), and kSystemStopPending (3) becomes
  // kStateStopPending (2).
  return systemState >= 1 && systemState <= 7 ? int(systemState) - 1 : kStateStopped;
}

std::uint32_t ControlToSystem(int code) {
  // kControlStop (0) is sent as 1 and kControlShutdown (4) as 5, the only two values the
  // providers' ControlService accepts.
  return code >= 0 && code <= 4 ? std::uint32_t(code + 1) : 0;
}

// The first string is always added, so a block that starts with NUL yields one empty string. A
// string that reaches limit is cut there. For example, "a\0bc\0\0" with limit 6 gives {"a", "bc"}:
// "a" is added first, the NUL at index 1 adds "bc", and the double NUL at 4 and 5 stops the scan.
std::vector<std::string> MultiStringToList(const char *block, std::size_t limit) {
  std::vector<std::string> list;
  if (limit == 0)
    return list;
  auto stringAt = [&](std::size_t at) {
    std::size_t end = at;
    while (end < limit && block[end] != '\0')
      ++end;
    return std::string(block + at, end - at);
  };
  list.push_back(stringAt(0));
  for (std::size_t i = 0; i + 1 < limit; ++i) {
    if (block[i] != '\0')
      continue;
    if (block[i + 1] == '\0')
      break;
    list.push_back(stringAt(i + 1));
  }
  return list;
}

std::string ListToMultiString(std::size_t size, const std::vector<std::string> &list) {
  // The buffer starts all NUL, so separators and the closing double NUL need no writes. The first
  // string that does not fit ends the loop, and later strings are not tried. For example, size 8
  // with {"ab", "cd"} gives "ab\0cd\0\0\0", while size 6 keeps only "ab".
  std::string buffer(size, '\0');
  std::size_t length = 0;
  for (const std::string &s : list) {
    if (length + s.size() + 1 >= size)
      break;
    buffer.replace(length, s.size(), s);
    length += s.size() + 1;
  }
  return buffer;
}

std::string SystemServiceName(const std::string &name) {
  // The print spooler of this system is the CUPS scheduler.
  static const std::pair<const char *, const char *> names[] = {{"spooler", "cups"}};
  // Only ASCII letters are lowered, so "Spooler" and "SPOOLER" both give "cups". Any other name is
  // returned in its original case.
  std::string lower;
  for (char c : name)
    lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (auto [from, to] : names)
    if (lower == from)
      return to;
  return name;
}

platform::TRunResult RunServiceCommand(const std::vector<std::string> &argv) {
  platform::TRunOptions options;
  options.TimeoutMs = kServiceCommandTimeoutMs;
  return platform::RunProgram(argv, options);
}

TServiceFunctions SystemdProvider(TCommandRunner run) {
  TServiceFunctions f;
  f.LibraryName = "systemctl";
  // Only a LoadState of exactly "loaded" counts; "not-found" or anything else means the service
  // does not exist.
  f.ServiceExists = [run](const std::string &name) {
    auto r = RunChecked(
        run, {"systemctl", "show", "--property=LoadState", "--value", UnitsOf(name).Main}, true);
    return FirstLine(r.Stdout) == "loaded";
  };
  // Two separate systemctl runs fill only these two fields. Every other field keeps its
  // TServiceConfig default, for example StartType 3 and ServiceType 0x10.
  f.QueryServiceConfig = [run](const std::string &name) {
    TServiceConfig c;
    auto r = RunChecked(
        run, {"systemctl", "show", "--property=Description", "--value", UnitsOf(name).Main}, true);
    c.DisplayName = FirstLine(r.Stdout);
    r = RunChecked(
        run, {"systemctl", "show", "--property=FragmentPath", "--value", UnitsOf(name).Main}, true);
    c.BinaryPathName = FirstLine(r.Stdout);
    return c;
  };
  f.QueryServiceStatus = [run](const std::string &name) {
    // is-active answers with a word and a non-zero exit for anything but active.
    auto r = RunChecked(run, {"systemctl", "is-active", UnitsOf(name).Main}, false);
    std::string word = FirstLine(r.Stdout);
    TSystemStatus s;
    // "reloading" counts as running. Any other word, such as "inactive", "failed" or "unknown",
    // counts as stopped.
    if (word == "active" || word == "reloading")
      s.CurrentState = kSystemRunning;
    else if (word == "activating")
      s.CurrentState = kSystemStartPending;
    else if (word == "deactivating")
      s.CurrentState = kSystemStopPending;
    else
      s.CurrentState = kSystemStopped;
    // Only a running service reports stop and shutdown; other states leave 0, and QueryStatus
    // keeps the low three bits.
    if (s.CurrentState == kSystemRunning)
      s.ControlsAccepted = 0x5; // stop, shutdown
    return s;
  };
  f.StartService = [run](const std::string &name) {
    std::vector<std::string> argv{"systemctl", "start"};
    // All start units go to one systemctl call, so for cups the socket and path come up before the
    // service.
    for (const auto &u : UnitsOf(name).Start)
      argv.push_back(u);
    RunChecked(run, argv, true);
  };
  f.ControlService = [run](const std::string &name, std::uint32_t control) {
    // RaiseLastSystemError throws for 50, so any other control never reaches systemctl. Both
    // accepted controls stop every unit in Stop order.
    if (control != 1 && control != 5)
      RaiseLastSystemError(kErrorNotSupported);
    std::vector<std::string> argv{"systemctl", "stop"};
    for (const auto &u : UnitsOf(name).Stop)
      argv.push_back(u);
    RunChecked(run, argv, true);
  };
  return f;
}

TServiceFunctions SysVProvider(const std::string &initFolder, TCommandRunner run) {
  std::string folder = initFolder;
  // "/etc/init.d" becomes "/etc/init.d/", so the service name can be appended directly. An empty
  // folder stays empty and names are then taken relative to the working directory.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  TServiceFunctions f;
  f.LibraryName = folder + "cups";
  // Existence here means only that the script is executable; no command runs. The config query
  // below also runs nothing: it reports the name and the script path.
  f.ServiceExists = [folder](const std::string &name) {
    return access((folder + name).c_str(), X_OK) == 0;
  };
  f.QueryServiceConfig = [folder](const std::string &name) {
    TServiceConfig c;
    c.DisplayName = name;
    c.BinaryPathName = folder + name;
    return c;
  };
  f.QueryServiceStatus = [folder, run](const std::string &name) {
    // LSB: status 0 means running; 1 to 4 all mean it does not run.
    auto r = RunChecked(run, {folder + name, "status"}, false);
    TSystemStatus s;
    // Exit by signal also counts as stopped; a time-out or a script that cannot start raises in
    // RunChecked instead.
    s.CurrentState = r.Signal == 0 && r.ExitCode == 0 ? kSystemRunning : kSystemStopped;
    if (s.CurrentState == kSystemRunning)
      s.ControlsAccepted = 0x5;
    return s;
  };
  f.StartService = [folder, run](const std::string &name) {
    RunChecked(run, {folder + name, "start"}, true);
  };
  f.ControlService = [folder, run](const std::string &name, std::uint32_t control) {
    // Only the codes 1 and 5, from kControlStop and kControlShutdown, reach the script.
    if (control != 1 && control != 5)
      RaiseLastSystemError(kErrorNotSupported);
    RunChecked(run, {folder + name, "stop"}, true);
  };
  return f;
}

TServiceFunctions NoProvider() {
  TServiceFunctions f;
  // Every function entry stays empty, so each call through Bound raises with this library name.
  f.LibraryName = "systemctl";
  return f;
}

TServiceFunctions DetectProvider() {
  struct stat st {};
  // A named init folder wins over the machine's init system: a scheduler of
  // its own (a test's, a chroot's) must never stop the machine's.
  const char *env = std::getenv("QV_INITD");
  // An empty QV_INITD counts as unset.
  bool named = env && *env;
  if (!named && stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode) &&
      !platform::FindProgram("systemctl").empty())
    return SystemdProvider(RunServiceCommand);
  std::string initFolder = named ? env : "/etc/init.d";
  if (stat(initFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return SysVProvider(initFolder, RunServiceCommand);
  return NoProvider();
}

const TServiceFunctions &ServiceFunctions() { return Table(); }

// The whole table is replaced. Components look up entries through Bound on each call, so they use
// whichever table is bound at that moment.
void BindServiceFunctions(TServiceFunctions functions) { Table() = std::move(functions); }

// --- TNTPersistent -------------------------------------------------------------

std::string TNTPersistent::LocalComputerName() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the host name
  // is cut short.
  if (gethostname(name, sizeof name - 1) != 0)
    RaiseLastSystemError(errno);
  return name;
}

void TNTPersistent::SetMachineName(const std::string &name) {
  std::string trimmed = name;
  while (!trimmed.empty() && trimmed.front() == ' ')
    trimmed.erase(0, 1);
  while (!trimmed.empty() && trimmed.back() == ' ')
    trimmed.pop_back();
  // Spaces are trimmed and a leading pair of backslashes is dropped, so " \\host " is accepted
  // when the host is "host". The comparison is case-sensitive, an empty name is allowed, and the
  // untrimmed name is what gets stored.
  std::string bare = trimmed.rfind("\\\\", 0) == 0 ? trimmed.substr(2) : trimmed;
  if (!bare.empty() && bare != LocalComputerName() && bare != "localhost")
    RaiseLastSystemError(kErrorNotSupported); // no remote machines
  machineName_ = name;
}

// --- TNTService -------------------------------------------------------------------

TNTService::TNTService() = default;

TNTService::~TNTService() {
  // Service before manager; a destructor raises nothing.
  try {
    if (ActiveService())
      DisconnectService();
  } catch (...) {
  }
  try {
    if (ActiveManager())
      DisconnectManager();
  } catch (...) {
  }
}

void TNTService::SetMachineName(const std::string &name) {
  // An unchanged name returns early, so setting the same value while the manager is open does not
  // raise; the other setters behave the same way.
  if (name == MachineName())
    return;
  if (ActiveManager())
    throw platform::Exception(kManagerActive);
  TNTPersistent::SetMachineName(name);
}

void TNTService::SetDatabaseName(const std::string &name) {
  if (name == databaseName_)
    return;
  if (ActiveManager())
    throw platform::Exception(kManagerActive);
  databaseName_ = name;
}

void TNTService::SetManagerAccess(TManagerAccess access) {
  if (access == managerAccess_)
    return;
  if (ActiveManager())
    throw platform::Exception(kManagerActive);
  managerAccess_ = access;
}

void TNTService::SetServiceAccess(TServiceAccess access) {
  if (access == serviceAccess_)
    return;
  // Only an open service blocks this; the manager's state does not matter here.
  if (ActiveService())
    throw platform::Exception(kServiceActive);
  serviceAccess_ = access;
}

void TNTService::SetActiveManager(bool active) {
  if (active == ActiveManager())
    return;
  if (active)
    ConnectManager();
  else
    DisconnectManager();
}

void TNTService::SetActiveService(bool active) {
  if (active == ActiveService())
    return;
  // Both opening and closing the service first open a closed manager, which then stays open.
  if (!ActiveManager())
    ConnectManager();
  if (active)
    ConnectService();
  else
    DisconnectService();
}

void TNTService::ConnectManager() {
  // The manager is the init system itself: its table must be bound.
  Bound(Table().ServiceExists);
  // The counter is shared by all instances and starts from 1, so an open handle is never 0. The
  // mask is fixed here; the setters refuse changes while the manager is open.
  static int nextHandle = 0;
  managerHandle_ = ++nextHandle;
  managerMask_ = ManagerAccessMask(managerAccess_);
}

void TNTService::DisconnectManager() {
  // Closing a manager that is already closed raises "6: The handle is invalid."
  if (managerHandle_ == 0)
    RaiseLastSystemError(kErrorInvalidHandle);
  managerHandle_ = 0;
  managerMask_ = 0;
}

void TNTService::ConnectService() {
  std::string name = SystemServiceName(serviceName_);
  // Existence and config are both read before a handle is assigned, so any failure here leaves the
  // service closed.
  if (name.empty() || !Bound(Table().ServiceExists)(name))
    RaiseLastSystemError(kErrorServiceDoesNotExist);
  TServiceConfig c = Bound(Table().QueryServiceConfig)(name);
  // Service handles come from their own counter, starting at 1001.
  static int nextHandle = 1000;
  serviceHandle_ = ++nextHandle;
  serviceMask_ = ServiceAccessMask(serviceAccess_);
  openName_ = name;
  displayName_ = c.DisplayName;
  binaryPathName_ = c.BinaryPathName;
  loadOrder_ = c.LoadOrder;
  tagId_ = c.TagId;
  serviceStartName_ = c.ServiceStartName;
  startType_ = StartTypeFromValue(c.StartType);
  errorControl_ = ErrorTypeFromValue(c.ErrorControl);
  serviceType_ = ServiceTypesFromMask(c.ServiceType);
  password_.clear();
  dependencies_.clear();
  // The leading-NUL check avoids MultiStringToList's single empty string; the block is read up to
  // 16384 bytes.
  if (!c.Dependencies.empty() && c.Dependencies[0] != '\0')
    dependencies_ = MultiStringToList(c.Dependencies.data(),
                                      std::min<std::size_t>(c.Dependencies.size(), 16384));
}

void TNTService::DisconnectService() {
  if (serviceHandle_ == 0)
    RaiseLastSystemError(kErrorInvalidHandle);
  serviceHandle_ = 0;
  serviceMask_ = 0;
  // displayName_ and the other config fields are kept, so the getters still show the last service
  // opened.
  openName_.clear();
}

void TNTService::RequireService() const {
  if (serviceHandle_ == 0)
    RaiseLastSystemError(kErrorInvalidHandle);
}

void TNTService::Start() {
  if (!ActiveManager())
    SetActiveManager(true);
  if (!ActiveService())
    SetActiveService(true);
  // If StartService raises, DisconnectService is not reached and the service stays open; on
  // success the manager stays open.
  Bound(Table().StartService)(openName_);
  DisconnectService();
}

std::unique_ptr<TServiceStatusClass> TNTService::QueryStatus() {
  // The entry is checked before the handle, so with an empty table the library error comes even
  // when no service is open.
  const auto &query = Bound(Table().QueryServiceStatus);
  RequireService();
  TSystemStatus s = query(openName_);
  auto status = std::make_unique<TServiceStatusClass>();
  // This is the installer's name, not the system name, so "Spooler" is reported rather than
  // "cups".
  status->ServiceName = serviceName_;
  status->DisplayName = displayName_;
  status->ServiceTypes = ServiceTypesFromMask(s.ServiceType);
  status->CurrentState = StateFromSystem(s.CurrentState);
  status->ControlsAccepted = std::uint8_t(s.ControlsAccepted & 0x7u);
  status->Win32ExitCode = s.Win32ExitCode;
  status->ServiceSpecificExitCode = s.ServiceSpecificExitCode;
  status->CheckPoint = s.CheckPoint;
  status->WaitHint = s.WaitHint;
  return status;
}

void TNTService::Control(int code) {
  const auto &control = Bound(Table().ControlService);
  RequireService();
  // For example, Control(kControlStop) sends 1, while Control(2) sends 3, which the providers
  // reject with error 50. The service stays open afterwards.
  control(openName_, ControlToSystem(code));
}

} // namespace ntinst
