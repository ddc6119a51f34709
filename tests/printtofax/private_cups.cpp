// The private scheduler's folder and policies, its start and stop, client
// commands run against it and its error log.
#include "tests/printtofax/private_cups.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ntinst/cups_setup.h"
#include "printlink/fax_queue.h"
#include "tests/common/file_io.h"

namespace pttest {
namespace {

namespace fs = std::filesystem;

// Debian's own cupsd.conf without what places the scheduler, the fax policy
// put in by the installer's own code.
std::string StockConfiguration() {
  // Reads the system's default cupsd.conf, drops every line that sets one of the listed
  // directives, and passes the rest to WithFaxPolicy.
  std::string stock = qvtest::ReadFile("/usr/share/cups/cupsd.conf.default");
  std::istringstream in(stock);
  std::string kept;
  // regex_match must cover the whole line: leading blanks, the directive as a whole word, then
  // anything. For example, "  LogLevel warn" and "Listen localhost:631" are dropped.
  const std::regex placing(R"(^\s*(Listen|Port|SSLListen|SSLPort|Browsing|BrowseLocalProtocols|)"
                           R"(WebInterface|LogLevel|IdleExitTimeout)\b.*)");
  for (std::string line; std::getline(in, line);)
    if (!std::regex_match(line, placing))
      kept += line + "\n";
  return ntinst::WithFaxPolicy(kept);
}

// Creates the directory with its parents, optionally hands it to group lp (gid 0 if there is no lp
// group), then sets the mode explicitly, since the creation itself is subject to the umask.
void Owned(const std::string &path, mode_t mode, bool lpGroup) {
  fs::create_directories(path);
  if (lpGroup) {
    group *g = getgrnam("lp");
    [[maybe_unused]] int rc = chown(path.c_str(), 0, g ? g->gr_gid : 0);
  }
  chmod(path.c_str(), mode);
}

} // namespace

TPrivateCups::TPrivateCups(std::string folder, const std::string &backend,
                           const std::vector<std::string> &env)
    : folder_(std::move(folder)) {
  // The trailing slash lets every path below be built by plain concatenation.
  if (folder_.back() != '/')
    folder_ += '/';
  socket_ = folder_ + "run/cups.sock";
  // Anything left from an earlier run is removed first, so the copies below do not meet existing
  // files.
  fs::remove_all(folder_);
  Owned(folder_, 0755, false);
  for (const char *sub : {"etc", "log", "lib", "lib/backend", "lib/notifier"})
    Owned(folder_ + sub, 0755, false);
  Owned(folder_ + "spool", 0710, true);
  // 01770 adds the sticky bit, so users in the group can only remove their own temporary files.
  Owned(folder_ + "spool/tmp", 01770, true);
  Owned(folder_ + "cache", 0770, true);
  Owned(folder_ + "run", 0770, true);
  // Our backend as CUPS wants it (root, 0755: run as lp); the system's other
  // ServerBin entries (filters, daemons) linked.
  std::string serverBin = "/usr/lib/cups";
  platform::TRunResult config = platform::RunProgram({"cups-config", "--serverbin"});
  // Only the first line of cups-config's output is used; if it fails or prints nothing,
  // /usr/lib/cups stays.
  if (config.ExitCode == 0 && !config.Stdout.empty())
    serverBin = config.Stdout.substr(0, config.Stdout.find('\n'));
  for (const auto &entry : fs::directory_iterator(serverBin)) {
    std::string name = entry.path().filename();
    // Notifiers are linked one by one into a real directory so the guard can be copied beside
    // them. The system backend directory is skipped so that only printfax serves as a backend.
    if (name == "notifier")
      for (const auto &notifier : fs::directory_iterator(entry.path()))
        fs::create_symlink(notifier.path(),
                           folder_ + "lib/notifier/" + notifier.path().filename().string());
    else if (name != "backend")
      fs::create_symlink(entry.path(), folder_ + "lib/" + name);
  }
  fs::copy_file(backend, folder_ + "lib/backend/printfax");
  chmod((folder_ + "lib/backend/printfax").c_str(), 0755);
  // The guard notifier built beside the backend.
  std::string guard = fs::path(backend).parent_path() / printlink::kGuardName;
  if (fs::exists(guard)) {
    fs::copy_file(guard, folder_ + "lib/notifier/" + printlink::kGuardName);
    chmod((folder_ + "lib/notifier/" + printlink::kGuardName).c_str(), 0755);
  }

  std::ofstream files(folder_ + "etc/cups-files.conf");
  files << "User lp\nGroup lp\nSystemGroup root\nPeerCred on\n"
        << "ServerRoot " << folder_ << "etc\nServerBin " << folder_ << "lib\n"
        << "RequestRoot " << folder_ << "spool\nTempDir " << folder_ << "spool/tmp\n"
        << "CacheDir " << folder_ << "cache\nStateDir " << folder_ << "run\n"
        << "AccessLog " << folder_ << "log/access_log\nErrorLog " << folder_ << "log/error_log\n"
        << "PageLog " << folder_ << "log/page_log\nPrintcap " << folder_ << "run/printcap\n";
  for (const std::string &setting : env) {
    std::size_t eq = setting.find('=');
    // Each "NAME=value" is split at its first '=', so "A=b=c" becomes "SetEnv A b=c".
    files << "SetEnv " << setting.substr(0, eq) << " " << setting.substr(eq + 1) << "\n";
  }
  std::ofstream conf(folder_ + "etc/cupsd.conf");
  // The private Listen, Browsing, WebInterface and LogLevel lines come first, and the stock text
  // no longer carries those directives, so none is set twice.
  conf << "Listen " << socket_ << "\nBrowsing No\nWebInterface No\nLogLevel debug\n"
       << StockConfiguration();
}

TPrivateCups::~TPrivateCups() { Stop(); }

platform::TRunResult TPrivateCups::Client(std::vector<std::string> argv) const {
  platform::TRunOptions options;
  // The child sees only these variables. CUPS_SERVER points the client at the private socket, and
  // LC_ALL=C keeps messages such as "scheduler is running" untranslated.
  options.Environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                 "CUPS_SERVER=" + socket_, "LC_ALL=C"};
  return platform::RunProgram(argv, options);
}

bool TPrivateCups::Start() {
  std::string conf = folder_ + "etc/cupsd.conf", files = folder_ + "etc/cups-files.conf";
  // The parent's pid is taken before fork. If the parent died before prctl took effect, getppid no
  // longer matches and the child exits.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the test
    if (getppid() != parent)
      _exit(1);
    // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and can be signalled and
    // waited on. execl returns only on failure, giving exit code 127.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  // Polls lpstat -r every 100 ms for up to 10 s and reports false if the scheduler never answers.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Client({"lpstat", "-r"}).Stdout.find("scheduler is running") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void TPrivateCups::Stop() {
  // Sends SIGTERM and polls every 20 ms; after 10 s it sends SIGKILL and waits blocking. Setting
  // pid_ to -1 makes a second Stop, such as the destructor's after an explicit call, skip the
  // signals.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing, also when called from the
  // destructor.
  fs::remove_all(folder_, ignored);
}

std::string TPrivateCups::ErrorLog() const { return qvtest::ReadFile(folder_ + "log/error_log"); }

} // namespace pttest
