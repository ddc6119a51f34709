// Service control for the installer: a component that opens the init
// system's "service manager", opens one service, starts, stops and queries
// it. The functions behind it sit in one table filled once at start-up by a
// provider (systemd, SysV init scripts, or none); an empty entry raises
// "Cannot load library ..." when it is called, so the program also starts
// where no init system can be driven.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/run_program.h"

namespace ntinst {

// A failing service call: "<code>: <message>".
class ESystemError : public platform::Exception {
public:
  ESystemError(int code, std::string message) : Exception(std::move(message)), Code(code) {}
  int Code;
};

// System error numbers used by the service layer.
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorNotSupported = 50;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorServiceRequestTimeout = 1053;
inline constexpr int kErrorServiceDoesNotExist = 1060;
inline constexpr int kErrorServiceSpecific = 1066;

// "<code>: <message>".
std::string SystemErrorText(int code);
// Raises ESystemError with SystemErrorText(code) when code is not 0.
void RaiseLastSystemError(int code);
// Always true here: the service layer is available.
bool PlatformIsNT();

// --- Enumerations and sets --------------------------------------------------

enum TDesiredManagerAccess {
  M_CONNECT,
  M_CREATE_SERVICE,
  M_ENUMERATE_SERVICE,
  M_LOCK,
  M_QUERY_LOCK_STATUS,
  M_MODIFY_BOOT_CONFIG
};
enum TDesiredServiceAccess {
  S_ALL_ACCESS,
  S_CHANGE_CONFIG,
  S_ENUMERATE_DEPENDENTS,
  S_INTERROGATE,
  S_PAUSE_CONTINUE,
  S_QUERY_CONFIG,
  S_QUERY_STATUS,
  S_START,
  S_STOP,
  S_USER_DEFINED_CONTROL,
  S_DELETE
};
enum TStartType { BOOT_START, SYSTEM_START, AUTO_START, DEMAND_START, DISABLED };
enum TErrorType { ERROR_IGNORE, ERROR_NORMAL, ERROR_SEVERE, ERROR_CRITICAL };
enum TServiceType {
  KERNEL_DRIVER,
  FILE_SYSTEM_DRIVER,
  ADAPTER,
  RECOGNIZER_DRIVER,
  WIN32_OWN_PROCESS,
  WIN32_SHARE_PROCESS,
  INTERACTIVE_PROCESS
};

// Small bit sets: bit n is member n.
template <typename E, typename Bits> class TEnumSet {
public:
  TEnumSet() = default;
  TEnumSet(std::initializer_list<E> members) {
    for (E m : members)
      bits_ |= Bits(1u << m);
  }
  bool Has(E m) const { return (bits_ >> m) & 1u; }
  Bits Raw() const { return bits_; }
  static TEnumSet FromRaw(Bits raw) {
    TEnumSet s;
    s.bits_ = raw;
    return s;
  }
  bool operator==(const TEnumSet &) const = default;

private:
  Bits bits_ = 0;
};

using TManagerAccess = TEnumSet<TDesiredManagerAccess, std::uint8_t>;
using TServiceAccess = TEnumSet<TDesiredServiceAccess, std::uint16_t>;
using TServiceTypes = TEnumSet<TServiceType, std::uint8_t>;

std::uint32_t ManagerAccessMask(TManagerAccess access);
// S_ALL_ACCESS gives 0xF01FF whatever else is in the set.
std::uint32_t ServiceAccessMask(TServiceAccess access);
std::uint32_t ServiceTypeMask(TServiceTypes types);
TServiceTypes ServiceTypesFromMask(std::uint32_t mask);
inline std::uint32_t StartTypeValue(TStartType t) { return std::uint32_t(t); }
TStartType StartTypeFromValue(std::uint32_t value);
// Written: 1 to 3 as they are, anything else 0.
std::uint32_t ErrorControlValue(int e);
// Read: 0, 2, 3 as they are, anything else ERROR_NORMAL.
TErrorType ErrorTypeFromValue(std::uint32_t value);
// The system's state value 1..7 minus one; anything else 0 (stopped).
int StateFromSystem(std::uint32_t systemState);
// Control codes 0..4 are the system's 1..5; anything else is sent as 0.
std::uint32_t ControlToSystem(int code);

inline constexpr int kStateStopped = 0;
inline constexpr int kStateStartPending = 1;
inline constexpr int kStateStopPending = 2;
inline constexpr int kStateRunning = 3;

inline constexpr std::uint32_t kSystemStopped = 1;
inline constexpr std::uint32_t kSystemStartPending = 2;
inline constexpr std::uint32_t kSystemStopPending = 3;
inline constexpr std::uint32_t kSystemRunning = 4;

inline constexpr int kControlStop = 0;
inline constexpr int kControlShutdown = 4;

// A NUL-separated block ending in two NULs, read up to limit bytes.
std::vector<std::string> MultiStringToList(const char *block, std::size_t limit);
// The list as such a block in a buffer of size bytes (strings that would not
// fit with room for the final NUL are left out).
std::string ListToMultiString(std::size_t size, const std::vector<std::string> &list);

// --- The binding table ------------------------------------------------------

// What the provider knows of a service.
struct TServiceConfig {
  std::string DisplayName;
  std::string BinaryPathName;
  std::string LoadOrder;
  std::uint32_t TagId = 0;
  std::string ServiceStartName;
  std::uint32_t StartType = 3;
  std::uint32_t ErrorControl = 1;
  std::uint32_t ServiceType = 0x10;
  std::string Dependencies; // NUL-separated block
};

struct TSystemStatus {
  std::uint32_t ServiceType = 0x10;
  std::uint32_t CurrentState = kSystemStopped;
  std::uint32_t ControlsAccepted = 0;
  std::uint32_t Win32ExitCode = 0;
  std::uint32_t ServiceSpecificExitCode = 0;
  std::uint32_t CheckPoint = 0;
  std::uint32_t WaitHint = 0;
};

// Entries work on the system name of a service (the "Spooler" name already
// mapped) and raise ESystemError on failure.
struct TServiceFunctions {
  std::string LibraryName;
  std::function<bool(const std::string &name)> ServiceExists;
  std::function<TServiceConfig(const std::string &name)> QueryServiceConfig;
  std::function<TSystemStatus(const std::string &name)> QueryServiceStatus;
  std::function<void(const std::string &name)> StartService;
  std::function<void(const std::string &name, std::uint32_t systemControl)> ControlService;
};

// Maps the names the installer uses ("Spooler") onto the system's ("cups").
std::string SystemServiceName(const std::string &name);

// Runs a command for a provider (argument vector; the result of the run).
using TCommandRunner = std::function<platform::TRunResult(const std::vector<std::string> &argv)>;
// The real runner: 60 s time-out, stdout and stderr kept.
platform::TRunResult RunServiceCommand(const std::vector<std::string> &argv);

// systemd: `systemctl is-active|stop|start` on the service's units.
TServiceFunctions SystemdProvider(TCommandRunner run);
// SysV: `<initFolder>/<name> status|stop|start`.
TServiceFunctions SysVProvider(const std::string &initFolder, TCommandRunner run);
// No init system that can be driven: every entry empty.
TServiceFunctions NoProvider();
// The provider of this machine: SysV on $QV_INITD when that is set (none when
// it is no folder); else systemd when /run/systemd/system is a folder and
// systemctl is found; else SysV when /etc/init.d exists; else none.
TServiceFunctions DetectProvider();

// The process-wide table; BindServiceFunctions fills it (once, at start-up).
const TServiceFunctions &ServiceFunctions();
void BindServiceFunctions(TServiceFunctions functions);

// --- Components ---------------------------------------------------------------

class TLogonAs {
public:
  std::string UserName;
  std::string Password;
};

// Works on the local machine only: a machine name other than empty or this
// host's raises "50: ...".
class TNTPersistent {
public:
  TNTPersistent() = default;
  virtual ~TNTPersistent() = default;
  TNTPersistent(const TNTPersistent &) = delete;
  TNTPersistent &operator=(const TNTPersistent &) = delete;

  const std::string &MachineName() const { return machineName_; }
  virtual void SetMachineName(const std::string &name);
  TLogonAs &LogonAs() { return logonAs_; }

protected:
  static std::string LocalComputerName();

private:
  std::string machineName_;
  TLogonAs logonAs_;
};

class TServiceStatusClass {
public:
  std::string ServiceName;
  std::string DisplayName;
  TServiceTypes ServiceTypes;
  int CurrentState = kStateStopped;
  std::uint8_t ControlsAccepted = 0; // stop, pause/continue, shutdown
  std::uint32_t Win32ExitCode = 0;
  std::uint32_t ServiceSpecificExitCode = 0;
  std::uint32_t CheckPoint = 0;
  std::uint32_t WaitHint = 0;
};

class TNTService : public TNTPersistent {
public:
  TNTService();
  ~TNTService() override;

  void SetMachineName(const std::string &name) override;
  const std::string &DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string &name);

  bool ActiveManager() const { return managerHandle_ != 0; }
  void SetActiveManager(bool active);
  bool ActiveService() const { return serviceHandle_ != 0; }
  void SetActiveService(bool active);

  TManagerAccess ManagerAccess() const { return managerAccess_; }
  void SetManagerAccess(TManagerAccess access);
  TServiceAccess ServiceAccess() const { return serviceAccess_; }
  void SetServiceAccess(TServiceAccess access);

  const std::string &ServiceName() const { return serviceName_; }
  void SetServiceName(const std::string &name) { serviceName_ = name; }
  const std::string &DisplayName() const { return displayName_; }
  const std::string &BinaryPathName() const { return binaryPathName_; }
  TStartType StartType() const { return startType_; }
  TErrorType ErrorControl() const { return errorControl_; }
  TServiceTypes ServiceType() const { return serviceType_; }
  const std::string &LoadOrder() const { return loadOrder_; }
  std::uint32_t TagId() const { return tagId_; }
  const std::vector<std::string> &Dependencies() const { return dependencies_; }
  const std::string &ServiceStartName() const { return serviceStartName_; }
  const std::string &Password() const { return password_; }

  // Opens manager and service when closed, starts it and closes the service.
  void Start();
  std::unique_ptr<TServiceStatusClass> QueryStatus();
  // Stop (0) and shutdown (4) stop the service; other codes raise.
  void Control(int code);

  // The access masks the handles were opened with (0 when closed).
  std::uint32_t ManagerMask() const { return managerMask_; }
  std::uint32_t ServiceMask() const { return serviceMask_; }

protected:
  void ConnectManager();
  void DisconnectManager();
  void ConnectService();
  void DisconnectService();

private:
  void RequireService() const;

  int managerHandle_ = 0;
  int serviceHandle_ = 0;
  std::uint32_t managerMask_ = 0;
  std::uint32_t serviceMask_ = 0;
  std::string databaseName_;
  std::string serviceName_;
  std::string displayName_;
  std::string binaryPathName_;
  TManagerAccess managerAccess_{M_CONNECT};
  TServiceAccess serviceAccess_{S_ALL_ACCESS};
  TStartType startType_ = BOOT_START;
  TErrorType errorControl_ = ERROR_IGNORE;
  TServiceTypes serviceType_;
  std::string loadOrder_;
  std::uint32_t tagId_ = 0;
  std::vector<std::string> dependencies_;
  std::string serviceStartName_;
  std::string password_;
  std::string openName_; // system name of the open service
};

} // namespace ntinst
