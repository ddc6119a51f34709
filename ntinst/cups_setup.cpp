// Finding the CUPS folders, the fax policy added to cupsd.conf, the backend
// and PPD installed, the queue added with lpadmin and checked, and the link
// folder made.
#include "ntinst/cups_setup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "platform/files.h"
#include "printlink/driver_link.h"
#include "printlink/fax_queue.h"
#include "serial/tick_timer.h"

namespace ntinst {

namespace {

// Policy lines used as the base when cupsd.conf has no complete <Policy default> block;
// WithFaxPolicy treats them just as it would copied lines.
const char *const kDebianDefaultPolicy = R"(  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
)";

// Matched against copied limit lines after trimming and lowering, so only this exact list of
// operations, in this order, marks the limit that creates jobs.
const char *const kJobLimit = "<Limit Create-Job Print-Job Print-URI Validate-Job>";
// Who asks for a job's state must say who she is: only her own jobs show their
// values. The queue's events carry every job's title to whoever subscribed,
// so only the administrators may subscribe to them. The print system's user
// runs the guard that reads a new job's owners and purges a job naming a
// second one.
const std::vector<std::string> kOwnLimits{"  <Limit Get-Jobs Get-Job-Attributes>",
                                          "    AuthType Default",
                                          "    Require valid-user",
                                          "    Order deny,allow",
                                          "  </Limit>",
                                          "  <Limit Create-Printer-Subscription>",
                                          "    AuthType Default",
                                          "    Require user @SYSTEM",
                                          "    Order deny,allow",
                                          "  </Limit>",
                                          "  <Limit Cancel-Job>",
                                          "    AuthType Default",
                                          std::string("    Require user @OWNER @SYSTEM ") +
                                              printlink::kPrintSystemUser,
                                          "    Order deny,allow",
                                          "  </Limit>"};
// The operations of our own limits, left out of the copied ones: a second
// limit for one operation would leave which one holds to the scheduler.
const char *const kOwnOperations[] = {"get-jobs", "get-job-attributes",
                                      "create-printer-subscription", "cancel-job"};
// Names in the backend folder starting with this are removed by RemoveOldDriverFiles.
const char *const kBackendLeftoverPrefix = ".printfax";

// Strips spaces, tabs and CRs at both ends; a line of only those gives an empty string.
std::string Trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Lowers ASCII letters only and leaves every other byte unchanged.
std::string Lower(std::string s) {
  for (char &c : s)
    c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A copied "<Limit ...>" line without the operations of our own limits;
// empty when it named nothing else.
std::string WithoutOwnOperations(const std::string &limitLine) {
  // Example: "  <Limit Cancel-Job CUPS-Authenticate-Job>" becomes "  <Limit
  // CUPS-Authenticate-Job>", keeping the indent and the words' spelling, while "<Limit Get-Jobs>"
  // gives an empty string.
  std::size_t open = limitLine.find('<'), close = limitLine.rfind('>');
  std::istringstream words(limitLine.substr(open + 1, close - open - 1));
  std::string word, kept;
  words >> word; // Limit
  kept = limitLine.substr(0, open + 1) + word;
  bool any = false;
  while (words >> word) {
    bool ours = false;
    for (const char *own : kOwnOperations)
      ours |= Lower(word) == own;
    if (!ours) {
      kept += " " + word;
      any = true;
    }
  }
  return any ? kept + ">" : "";
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Ensures one trailing slash so names can be appended directly; an empty folder becomes "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/')
    folder += '/';
  return folder;
}

bool IsExecutableFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ok tells whether the file opened; an unopened file gives an empty string.
std::string ReadFile(const std::string &path, bool &ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

// CUPS_SERVERROOT and CUPS_SERVERBIN override the usual folders; without the latter, a ServerBin
// line of cups-files.conf is used, and when several exist the last wins. Both paths lose trailing
// slashes, but a bare "/" is kept.
TCupsPaths DetectCupsPaths(const std::string &programFolder) {
  TCupsPaths p;
  p.ProgramFolder = WithSlash(programFolder);
  const char *root = std::getenv("CUPS_SERVERROOT");
  p.ServerRoot = root && *root ? root : "/etc/cups";
  const char *bin = std::getenv("CUPS_SERVERBIN");
  if (bin && *bin) {
    p.ServerBin = bin;
  } else {
    p.ServerBin = "/usr/lib/cups";
    bool ok = false;
    for (const std::string &line : Lines(ReadFile(p.ServerRoot + "/cups-files.conf", ok))) {
      std::string t = Trim(line);
      // Needs a space after the keyword, matched in any case; a ServerBin line with no path leaves
      // the value found so far.
      if (Lower(t.substr(0, 10)) == "serverbin " && !Trim(t.substr(10)).empty())
        p.ServerBin = Trim(t.substr(10));
    }
  }
  while (p.ServerBin.size() > 1 && p.ServerBin.back() == '/')
    p.ServerBin.pop_back();
  while (p.ServerRoot.size() > 1 && p.ServerRoot.back() == '/')
    p.ServerRoot.pop_back();
  return p;
}

// Returns cupsd.conf with one copy of our policy between the begin and end markers. Earlier copies
// are dropped and the new one goes where the first stood, else at the end, so running it on its
// own output gives the same text again, which lets RemoveOldDriverFiles compare text to decide
// whether to rewrite.
std::string WithFaxPolicy(const std::string &cupsdConf) {
  std::vector<std::string> kept;
  std::size_t insertAt = std::string::npos;
  bool inOurs = false;
  for (const std::string &line : Lines(cupsdConf)) {
    std::string t = Trim(line);
    if (t == kPolicyBegin) {
      inOurs = true;
      if (insertAt == std::string::npos)
        insertAt = kept.size();
      continue;
    }
    if (inOurs) {
      if (t == kPolicyEnd)
        inOurs = false;
      continue;
    }
    kept.push_back(line);
  }

  // The default policy's inner lines, or Debian's when the file has none.
  std::vector<std::string> inner;
  bool found = false;
  // Searches case-insensitively; a <Policy default> with no closing </Policy> is discarded and the
  // search goes on with the next line.
  for (std::size_t i = 0; i < kept.size() && !found; ++i) {
    if (Lower(Trim(kept[i])) != "<policy default>")
      continue;
    for (std::size_t j = i + 1; j < kept.size(); ++j) {
      if (Lower(Trim(kept[j])) == "</policy>") {
        found = true;
        break;
      }
      inner.push_back(kept[j]);
    }
    if (!found)
      inner.clear();
  }
  if (!found)
    inner = Lines(kDebianDefaultPolicy);

  // Ours hides every value of a job from all but its owner and the
  // administrators; a limit naming who may act is only as good as the proof
  // of who asks, so each one authenticates (on the local socket the peer's
  // credentials do, with no password).
  std::vector<std::string> policy{std::string("  JobPrivateAccess @OWNER @SYSTEM ") +
                                      printlink::kPrintSystemUser,
                                  "  JobPrivateValues all"};
  bool limited = false;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    std::string t = Lower(Trim(inner[i]));
    // The copied job-privacy lines give way to the two stricter ones already at the top.
    if (t.rfind("jobprivateaccess", 0) == 0 || t.rfind("jobprivatevalues", 0) == 0)
      continue;
    if (t.rfind("<limit ", 0) != 0) {
      policy.push_back(inner[i]);
      continue;
    }
    // end is the limit's </Limit> line, or the line count when none follows, in which case no
    // closing line is written.
    std::size_t end = i + 1;
    while (end < inner.size() && Lower(Trim(inner[end])) != "</limit>")
      ++end;
    std::vector<std::string> body(inner.begin() + long(i) + 1, inner.begin() + long(end));
    // Lines added by us sit two spaces deeper than the <Limit> line.
    std::string indent = inner[i].substr(0, inner[i].find('<')) + "  ";
    bool creates = t == Lower(kJobLimit);
    // Our own limits go in once, just ahead of the first limit that creates jobs.
    if (creates && !limited)
      policy.insert(policy.end(), kOwnLimits.begin(), kOwnLimits.end());
    limited |= creates;
    std::string header = WithoutOwnOperations(inner[i]);
    // A limit naming only operations of ours is dropped with its body, since ours replace it.
    if (header.empty()) {
      i = end;
      continue;
    }
    // named and authenticates decide whether a limit that names users gains AuthType Default.
    // Example: the built-in Cancel-Job CUPS-Authenticate-Job limit keeps only
    // CUPS-Authenticate-Job, has Require user @OWNER @SYSTEM and no AuthType, so it gains AuthType
    // Default.
    bool named = false, authenticates = false;
    for (const std::string &line : body) {
      std::string b = Lower(Trim(line));
      named |= b.rfind("require ", 0) == 0;
      // AuthType None does not count as authenticating.
      authenticates |= b.rfind("authtype ", 0) == 0 && b != "authtype none";
    }
    policy.push_back(header);
    // An earlier AuthType or Require of the limit would weaken ours: ours come first.
    if (creates) {
      policy.push_back(indent + "AuthType Default");
      policy.push_back(indent + "Require valid-user");
    } else if (named && !authenticates) {
      policy.push_back(indent + "AuthType Default");
    }
    for (const std::string &line : body) {
      std::string b = Lower(Trim(line));
      // Only the job-creating limit drops its own AuthType and Require lines, replaced by ours
      // above; AuthType None goes from every limit.
      bool ours = creates && (b.rfind("authtype ", 0) == 0 || b.rfind("require ", 0) == 0);
      if (!ours && b != "authtype none")
        policy.push_back(line);
    }
    if (end < inner.size())
      policy.push_back(inner[end]);
    i = end;
  }
  // With no job-creating limit copied, our limits and a job-creating one go right after the two
  // job-privacy lines at the top.
  if (!limited) {
    std::vector<std::string> first = kOwnLimits;
    first.insert(first.end(), {std::string("  ") + kJobLimit, "    AuthType Default",
                               "    Require valid-user", "    Order deny,allow", "  </Limit>"});
    policy.insert(policy.begin() + 2, first.begin(), first.end());
  }

  std::vector<std::string> block{kPolicyBegin, std::string("<Policy ") + kPolicyName + ">"};
  block.insert(block.end(), policy.begin(), policy.end());
  block.push_back("</Policy>");
  block.push_back(kPolicyEnd);
  // No earlier block: the new one is appended at the end of the file.
  if (insertAt == std::string::npos)
    insertAt = kept.size();
  kept.insert(kept.begin() + long(insertAt), block.begin(), block.end());
  std::string out;
  for (const std::string &line : kept)
    out += line + "\n";
  return out;
}

// Resolves links and relative parts when it can, else uses the path as given, and keeps everything
// up to the last slash: /opt/fax/bin/run gives /opt/fax/bin/, a bare name gives ./.
std::string GetLongProgramFolder(const std::string &executablePath) {
  char resolved[PATH_MAX];
  std::string path = realpath(executablePath.c_str(), resolved) ? resolved : executablePath;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

TCupsSetup::TCupsSetup(TCupsPaths paths, TRunner run)
    : paths_(std::move(paths)), run_(std::move(run)) {}

// The returned flag reports only the leftover files; the policy step that follows never changes
// it.
bool TCupsSetup::RemoveOldDriverFiles() {
  // Leftovers of an interrupted copy of the backend.
  std::string folder = paths_.ServerBin + "/backend";
  bool clean = true;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.rfind(kBackendLeftoverPrefix, 0) != 0)
        continue;
      // A name already gone by the time of unlink does not count against clean.
      if (unlink((folder + "/" + name).c_str()) != 0 && errno != ENOENT)
        clean = false;
    }
    closedir(dir);
  }

  std::string conf = paths_.ServerRoot + "/cupsd.conf";
  struct stat st {};
  bool ok = false;
  std::string text = ReadFile(conf, ok);
  // An unreadable or missing cupsd.conf is left alone.
  if (!ok || stat(conf.c_str(), &st) != 0)
    return clean;
  std::string updated = WithFaxPolicy(text);
  if (updated != text) {
    // Rewritten only when the policy text changed, keeping the permission bits, and then the owner
    // and group of the file it replaces; failing to keep the owner is reported but not fatal.
    platform::WriteFileAtomic(conf, updated, st.st_mode & 07777);
    if (chown(conf.c_str(), st.st_uid, st.st_gid) != 0)
      std::cerr << "qvntinst: cannot keep the owner of " << conf << ": " << std::strerror(errno)
                << "\n";
  }
  return clean;
}

// True only when all three filters are executable regular files in ServerBin and both gs and
// tiff2pdf are found as programs.
bool TCupsSetup::UnidriverFilesPresent() {
  for (const char *filter : {"pdftopdf", "texttopdf", "pstops"})
    if (!IsExecutableFile(paths_.ServerBin + "/filter/" + filter))
      return false;
  // The controllers render with Ghostscript, TIFF pages through tiff2pdf.
  return !platform::FindProgram("gs").empty() && !platform::FindProgram("tiff2pdf").empty();
}

// Result codes in order of checks: filters present, no backend folder, no server root, then the
// result of a second check of the same files.
int TCupsSetup::InstallUnidriverFiles() {
  if (UnidriverFilesPresent())
    return kUnidriverPresent;
  if (!IsFolder(paths_.ServerBin + "/backend"))
    return kNoSystemDir;
  if (!IsFolder(paths_.ServerRoot))
    return kNoDriverDir;
  // The filters come with CUPS and Ghostscript; nothing of ours can supply them.
  return UnidriverFilesPresent() ? kInstallOk : kUnidriverMissing;
}

void TCupsSetup::InstallDriverFile(const std::string &name, const std::string &folder,
                                   mode_t mode) {
  InstallRootFile(paths_.ProgramFolder + name, folder, name, mode);
}

std::vector<std::string> TCupsSetup::LpadminArguments() const {
  return {"lpadmin",
          "-p",
          printlink::kQueueName,
          "-D",
          kQueueDescription,
          "-v",
          printlink::kDeviceUri,
          "-P",
          paths_.ProgramFolder + kPpdFileName,
          "-E",
          "-o",
          "printer-is-shared=false",
          "-o",
          std::string("printer-op-policy=") + kPolicyName};
}

// Returns -1 when the program did not start, 128 plus the signal number when it was signalled, or
// 137 when it timed out without one; otherwise its exit code. Its stderr is echoed with a closing
// newline.
int TCupsSetup::RunAndWait(const std::vector<std::string> &argv) {
  platform::TRunResult r = run_(argv);
  if (!r.Started)
    return -1;
  if (!r.Stderr.empty())
    std::cerr << r.Stderr << (r.Stderr.back() == '\n' ? "" : "\n");
  if (r.TimedOut || r.Signal)
    return 128 + (r.Signal ? r.Signal : 9);
  return r.ExitCode;
}

void TCupsSetup::AddFaxPrinter() {
  // The PPD must be there and readable by libcups.
  std::string ppdPath = paths_.ProgramFolder + kPpdFileName;
  // NotFoundException becomes kDriverFileNotFound in InstallPrinterDriver; the EInstallFatal
  // throws below pass through it to its caller.
  if (access(ppdPath.c_str(), R_OK) != 0)
    throw NotFoundException("Cannot read " + ppdPath);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Parsing the PPD here turns a malformed file into an error carrying the libcups status number
  // before anything is installed.
  if (ppd_file_t *ppd = ppdOpenFile(ppdPath.c_str())) {
    ppdClose(ppd);
  } else {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    throw EInstallFatal("Failed to add printer driver. Reason: " + std::to_string(int(status)));
  }
#pragma GCC diagnostic pop

  // The link folder, backend and guard are in place before the queue is added; the guard
  // subscription comes last, since its requests name the queue's URI.
  MakeFaxLinkFolder(printlink::LinkFolder());
  // The backend is always replaced by a rename: the running one stays whole.
  InstallDriverFile(printlink::kBackendName, paths_.ServerBin + "/backend", 0755);
  InstallDriverFile(printlink::kGuardName, paths_.ServerBin + "/notifier", 0755);

  WaitForScheduler();
  int exit = RunAndWait(LpadminArguments());
  if (exit != 0)
    throw EInstallFatal("Failed to add printer. Reason: " + std::to_string(exit));
  // GuardSubscribes, like SchedulerAnswers and QueueAnswers, is skipped when unset.
  if (GuardSubscribes && !GuardSubscribes())
    throw EInstallFatal(std::string("Failed to add printer. Reason: the scheduler refused the "
                                    "subscription of ") +
                        printlink::kGuardName + " to the queue's new jobs");
}

void TCupsSetup::WaitForScheduler() {
  // A scheduler that refuses its new configuration, or starts slowly, would
  // otherwise surface as lpadmin's bare exit status.
  if (!SchedulerAnswers)
    return;
  serial::TTickTimer timer;
  serial::TickTimerStartSecs(timer, kSchedulerWaitSecs);
  // Polls every 5 ticks until the scheduler answers or kSchedulerWaitSecs pass.
  while (!SchedulerAnswers()) {
    if (serial::TickTimerExpired(timer))
      throw EInstallFatal("Failed to restart the CUPS scheduler: it did not answer within " +
                          std::to_string(kSchedulerWaitSecs) +
                          " seconds (see its error log); the fax printer was not added");
    serial::WaitTicks(5, true);
  }
}

// The scheduler keeps its own copy of the queue's PPD under ServerRoot/ppd; failing to open it
// throws with the errno, while an unset QueueAnswers counts as success.
bool TCupsSetup::VerifyFaxPrinter() {
  std::string ppd = paths_.ServerRoot + "/ppd/" + printlink::kQueueName + ".ppd";
  int fd = open(ppd.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw EInstallFatal("Unable to load driver DLL. Reason:" + std::to_string(errno));
  ::close(fd);
  return QueueAnswers ? QueueAnswers() : true;
}

// Text naming the queue, its description and the full paths of backend and guard, the same paths
// AddFaxPrinter installs to.
std::string TCupsSetup::InstalledItems() const {
  return std::string("the fax queue ") + printlink::kQueueName + " (\"" + kQueueDescription +
         "\") with its backend " + paths_.ServerBin + "/backend/" + printlink::kBackendName +
         " and its guard " + paths_.ServerBin + "/notifier/" + printlink::kGuardName;
}

// Returns one of the result codes; EInstallFatal from AddFaxPrinter or VerifyFaxPrinter is not
// caught and reaches the caller.
int TCupsSetup::InstallPrinterDriver() {
  int result = InstallUnidriverFiles();
  if (result != kInstallOk && result != kUnidriverPresent)
    return result;
  try {
    AddFaxPrinter();
  } catch (const NotFoundException &) {
    return kDriverFileNotFound;
  } catch (const CantCopyException &) {
    return kCantCopyDriver;
  }
  // A queue that does not answer as set up is a failed installation.
  return VerifyFaxPrinter() ? kInstallOk : kCantInstallPrinter;
}

// Makes the folder owned by the lp user with mode 0755, creating it if needed; any failure throws
// EInstallFatal with the reason.
void MakeFaxLinkFolder(const std::string &folder) {
  auto fail = [&folder](const std::string &why) {
    throw EInstallFatal("Unable to set up the print-to-fax folder " + folder + ": " + why);
  };
  passwd *lp = getpwnam("lp");
  if (!lp)
    fail("the print system's user lp is missing");
  // An existing folder is accepted; fchmod below sets the mode whatever the umask left.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    fail(std::strerror(errno));
  // Opened without following a link, so the owner and mode land on the folder itself.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    fail(errno == ENOTDIR || errno == ELOOP ? "it is not a folder" : std::strerror(errno));
  // errno is saved before close, which could overwrite it.
  bool ok = fchown(fd, lp->pw_uid, lp->pw_gid) == 0 && fchmod(fd, 0755) == 0;
  int error = errno;
  ::close(fd);
  if (!ok)
    fail(std::strerror(error));
}

} // namespace ntinst

namespace ntinst {

// Connects with a 2-second timeout and sends CUPS-Get-Default; any reply, even an error status
// such as no default printer, proves the scheduler runs, and only no reply counts as failure.
bool SchedulerAnswersRequests() {
  // A connection alone proves nothing: a socket-activated scheduler's socket
  // accepts while the scheduler itself fails to start.
  http_t *http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr);
  if (!http)
    return false;
  httpSetTimeout(http, 2.0, nullptr, nullptr);
  ipp_t *response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
  bool answered = response != nullptr;
  ippDelete(response);
  httpClose(http);
  return answered;
}

namespace {

// A request on the fax queue, by the user we run as.
ipp_t *QueueRequest(ipp_op_t operation) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", printlink::kQueueName);
  ipp_t *request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// Successful statuses run from successful-ok to successful-ok-conflicting; a null response fails.
bool Succeeded(ipp_t *response) {
  return response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
}

// The ids of the queue's subscriptions that run our guard.
std::vector<int> GuardSubscriptions(http_t *http) {
  ipp_t *request = QueueRequest(IPP_OP_GET_SUBSCRIPTIONS);
  // False asks for every user's subscriptions on the queue, not only ours, so an earlier
  // installation's are found.
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-subscriptions", 0);
  static const char *const wanted[] = {"notify-subscription-id", "notify-recipient-uri"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                wanted);
  ipp_t *response = cupsDoRequest(http, request, "/");
  std::vector<int> ids;
  int id = 0;
  bool ours = false;
  // One group per subscription; a final pass closes the last one.
  for (ipp_attribute_t *a = Succeeded(response) ? ippFirstAttribute(response) : nullptr;;
       a = ippNextAttribute(response)) {
    // A null name marks a group separator. Example: id 7 with the guard URI, separator, id 9 with
    // another URI, end gives {7}; a failed request starts at null and gives nothing.
    const char *name = a ? ippGetName(a) : nullptr;
    if (!name) {
      if (ours && id > 0)
        ids.push_back(id);
      id = 0;
      ours = false;
      if (!a)
        break;
    } else if (std::strcmp(name, "notify-subscription-id") == 0) {
      id = ippGetInteger(a, 0);
    } else if (std::strcmp(name, "notify-recipient-uri") == 0) {
      const char *recipient = ippGetString(a, 0, nullptr);
      ours = recipient && std::strcmp(recipient, printlink::kGuardUri) == 0;
    }
  }
  ippDelete(response);
  return ids;
}

} // namespace

// Cancels each existing guard subscription, ignoring those replies, then subscribes the guard to
// job-created events; true only when the scheduler accepts the new subscription. Uses a 30-second
// connect timeout.
bool SubscribeFaxGuard() {
  http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr);
  if (!http)
    return false;
  // One guard per queue: an earlier installation's subscription goes.
  for (int id : GuardSubscriptions(http)) {
    ipp_t *cancel = QueueRequest(IPP_OP_CANCEL_SUBSCRIPTION);
    ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    ippDelete(cupsDoRequest(http, cancel, "/"));
  }
  ipp_t *request = QueueRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTION);
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr,
               printlink::kGuardUri);
  ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr,
               "job-created");
  // A lease of 0 never ends: the guard stays for as long as the queue.
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", 0);
  ipp_t *response = cupsDoRequest(http, request, "/");
  bool ok = Succeeded(response);
  ippDelete(response);
  httpClose(http);
  return ok;
}

bool FaxQueueAnswers() {
  // The scheduler of CUPS_SERVER (or the default): the queue must exist with
  // our backend, accept jobs and not be shared.
  http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              30000, nullptr);
  if (!http)
    return false;
  ipp_t *request = QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  static const char *const wanted[] = {"device-uri", "printer-is-accepting-jobs",
                                       "printer-is-shared"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                wanted);
  ipp_t *response = cupsDoRequest(http, request, "/");
  bool ok = false;
  if (Succeeded(response)) {
    ipp_attribute_t *device = ippFindAttribute(response, "device-uri", IPP_TAG_URI);
    ipp_attribute_t *accepting =
        ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ipp_attribute_t *shared = ippFindAttribute(response, "printer-is-shared", IPP_TAG_BOOLEAN);
    const char *deviceUri = device ? ippGetString(device, 0, nullptr) : nullptr;
    // The device URI must match ours and accepting must be present and true; a missing
    // printer-is-shared counts as not shared.
    ok = deviceUri && std::string(deviceUri) == printlink::kDeviceUri && accepting &&
         ippGetBoolean(accepting, 0) && (!shared || !ippGetBoolean(shared, 0));
  }
  ippDelete(response);
  httpClose(http);
  return ok;
}

} // namespace ntinst
