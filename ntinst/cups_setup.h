// The installation step on CUPS: the backend goes into <ServerBin>/backend,
// the access policy into cupsd.conf, and lpadmin creates the fax queue from
// our PPD. Commands run from argument vectors with a time-out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ntinst/installer.h"
#include "platform/run_program.h"

namespace ntinst {

inline constexpr const char *kPolicyName = "qvfax";
inline constexpr const char *kPolicyBegin = "# QuorvaFAX fax printer policy (begin)";
inline constexpr const char *kPolicyEnd = "# QuorvaFAX fax printer policy (end)";
inline constexpr const char *kQueueDescription = "QuorvaFAX Printer Driver";
inline constexpr const char *kPpdFileName = "QuorvaFAX.ppd";

struct TCupsPaths {
  std::string ServerRoot;    // $CUPS_SERVERROOT, else /etc/cups
  std::string ServerBin;     // $CUPS_SERVERBIN, else cups-files.conf, else /usr/lib/cups
  std::string ProgramFolder; // with a trailing '/'
};

// The paths of this machine (environment, then cups-files.conf).
TCupsPaths DetectCupsPaths(const std::string &programFolder);

// cupsd.conf text with the qvfax policy block put in (an earlier block
// replaced): the file's own default policy, its job-creating limit asking
// for an authenticated user.
std::string WithFaxPolicy(const std::string &cupsdConf);

// The queue's path of its symbolic links resolved; a path that cannot be
// resolved is kept as it was. With a trailing '/'.
std::string GetLongProgramFolder(const std::string &executablePath);

// Makes folder the fax backend's link folder: a real folder (made when
// missing) owned by the print system's user lp, mode 0755, so only the print
// system and root create entries in it. Throws EInstallFatal when it cannot.
void MakeFaxLinkFolder(const std::string &folder);

// Asks the scheduler over IPP whether the fax queue is set up as installed.
bool FaxQueueAnswers();

// Subscribes the guard notifier to the fax queue's new jobs, for as long as
// the queue lives (an earlier subscription of the guard replaced); true when
// the scheduler took it.
bool SubscribeFaxGuard();

// True when the scheduler answers an IPP request (any answer will do).
bool SchedulerAnswersRequests();

// How long the installer waits for a restarted scheduler: about 30 s.
inline constexpr int kSchedulerWaitSecs = 30;

using TRunner = std::function<platform::TRunResult(const std::vector<std::string> &argv)>;

class TCupsSetup : public TPrinterSetup {
public:
  TCupsSetup(TCupsPaths paths, TRunner run);

  bool RemoveOldDriverFiles() override;
  int InstallPrinterDriver() override;
  std::string InstalledItems() const override;

  int InstallUnidriverFiles();
  bool UnidriverFilesPresent();
  // Copies name from the program folder into folder (temporary + rename,
  // root:root, mode). Throws NotFoundException or CantCopyException.
  void InstallDriverFile(const std::string &name, const std::string &folder, mode_t mode);
  void AddFaxPrinter();
  bool VerifyFaxPrinter();
  // The exit code, or -1 when the program could not be run.
  int RunAndWait(const std::vector<std::string> &argv);
  // Checks the queue over IPP: our URI, accepting, not shared.
  std::function<bool()> QueueAnswers;
  // Subscribes the guard once the queue is there; none: not subscribed.
  std::function<bool()> GuardSubscribes;
  // Whether the scheduler answers at all; none: not asked.
  std::function<bool()> SchedulerAnswers;
  // Waits until the scheduler answers, at most kSchedulerWaitSecs; throws
  // EInstallFatal naming its restart when it does not come back.
  void WaitForScheduler();

  std::vector<std::string> LpadminArguments() const;

private:
  TCupsPaths paths_;
  TRunner run_;
};

} // namespace ntinst
